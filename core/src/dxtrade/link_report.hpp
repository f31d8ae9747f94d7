#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/src/broker_event.hpp"

namespace pelbrook::dxtrade {

// How the request side reports a lost link on the push stream's channel. A request that got no
// usable answer (refused, reset, timed out) means the session's server is out of reach: the link
// goes Down, as for a lost push channel, and the terminal reconnects. Shared by the handle and
// the stream thread, which hands in its sender when it starts and takes it back when it ends.
class LinkReport {
public:
    void attach(EventSender sender) {
        std::lock_guard lock(mutex_);
        sender_.emplace(std::move(sender));
    }
    void detach() {
        std::lock_guard lock(mutex_);
        sender_.reset();
    }
    // Sends the link Down once; later losses of the same session say nothing new.
    void lost(std::string reason) {
        std::lock_guard lock(mutex_);
        if (!sender_) return;
        (void)sender_->send(event::ConnectionState{.link = event::Link::Down, .reason = std::move(reason), .resubscribe = false});
        sender_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<EventSender> sender_;
};

}  // namespace pelbrook::dxtrade

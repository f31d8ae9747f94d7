#pragma once

namespace pelbrook::tui {

// Which keys go where and which popup is drawn. Normal sits under every popup; a popup takes
// every key until it closes back to Normal (a confirmation returns to the mode it came from).
enum class Mode { Normal, OrderEntry, AccountSwitch, ConfigEditor, Confirm, OrderDetails, Help };

}  // namespace pelbrook::tui

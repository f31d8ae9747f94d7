/*
 * Classifies tick types and error codes from the market data stream: tick_field folds each live
 * tick type and its delayed twin into one field, and unknown types give nullopt.
 */
#include "tws/src/market_data.hpp"

namespace tws {

std::optional<TickField> tick_field(int tick_type) {
    switch (tick_type) {
        case 0:
        case 69: return TickField::BidSize;
        case 1:
        case 66: return TickField::Bid;
        case 2:
        case 67: return TickField::Ask;
        case 3:
        case 70: return TickField::AskSize;
        case 4:
        // For example, 4 and 68 both give Last, while 49 has no delayed twin.
        case 68: return TickField::Last;
        case 5:
        case 71: return TickField::LastSize;
        case 6:
        case 72: return TickField::High;
        case 7:
        case 73: return TickField::Low;
        case 8:
        case 74: return TickField::Volume;
        case 9:
        case 75: return TickField::Close;
        case 14:
        case 76: return TickField::Open;
        case 45:
        case 88: return TickField::LastTimestamp;
        case 49: return TickField::Halted;
        default: return std::nullopt;
    }
}

// Matches exactly the delayed codes that tick_field accepts: 66 to 76, and 88.
bool is_delayed_tick(int tick_type) { return (tick_type >= 66 && tick_type <= 76) || tick_type == 88; }

bool is_market_data_warning(int code) { return code == 10167 || code == 10089 || code == 10090; }

}  // namespace tws

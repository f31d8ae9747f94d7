#pragma once

// Everything a screen needs, in one include.
#include "term/src/block.hpp"
#include "term/src/buffer.hpp"
#include "term/src/clear.hpp"
#include "term/src/frame.hpp"
#include "term/src/key.hpp"
#include "term/src/layout.hpp"
#include "term/src/paragraph.hpp"
#include "term/src/rect.hpp"
#include "term/src/style.hpp"
#include "term/src/table.hpp"
#include "term/src/terminal.hpp"
#include "term/src/text.hpp"
#include "term/src/tty.hpp"

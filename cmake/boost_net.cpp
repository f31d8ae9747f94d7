// The compiled parts of Boost.Asio (with its TLS layer) and Boost.Beast, built once for every
// target that speaks WebSocket instead of once in each of their units.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>

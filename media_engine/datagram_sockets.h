#pragma once

// The network thread's socket server: libwebrtc's own, except that its UDP sockets read every
// datagram already waiting in one recvmmsg and hand them on one by one before epoll is asked
// again. The media service forwards what it receives in bursts (in a call of eight about seven
// packets arrive together every 20 ms), and the plain socket paid an epoll_wait, a recvfrom and
// a timestamp ioctl for each. Receive times are taken when read (libwebrtc's own fallback when a
// socket gives none) rather than asked of the kernel per packet, and a bound socket's local
// address is kept rather than asked of the kernel at every send.

#include <rtc_base/socket_server.h>
#include <rtc_base/thread.h>

#include <memory>

namespace vell::media::engine {

std::unique_ptr<rtc::SocketServer> createEngineSocketServer();

// A thread over that socket server whose tasks posted to itself while it hands on received
// datagrams run once those are handed on, without waking its socket server (libwebrtc's voice
// channel posts every received packet to its worker, which is the network thread here).
std::unique_ptr<rtc::Thread> createNetworkThread();

}  // namespace vell::media::engine

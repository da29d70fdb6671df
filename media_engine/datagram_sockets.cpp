// Compiled without NDEBUG (see CMakeLists.txt): libtg_owt.a was, and its socket class holds a
// member only then, so a class derived from it here must see the same layout.
#include "datagram_sockets.h"

#include <rtc_base/physical_socket_server.h>
#include <rtc_base/socket_address.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>

namespace vell::media::engine {

namespace {

class DatagramSocket;

// Datagrams read together, waiting to be handed on. One set serves the whole server: its sockets
// are read on its one thread, and each hands on all it read before its event returns.
struct Batch {
    static constexpr int kSlots = 8;
    static constexpr std::size_t kSlotBytes = 64 * 1024;  // as large as libwebrtc's own read buffer

    const DatagramSocket* owner = nullptr;
    int next = 0;
    int count = 0;
    std::unique_ptr<char[]> bytes;  // made on the first read
    std::array<mmsghdr, kSlots> headers{};
    std::array<iovec, kSlots> vectors{};
    std::array<sockaddr_storage, kSlots> senders{};

    bool holdsFor(const DatagramSocket* socket) const { return owner == socket && next < count; }
    void drop() { owner = nullptr, next = count = 0; }

    // Every datagram waiting on `fd`, up to kSlots; -1 with errno when none.
    int read(const DatagramSocket* socket, int fd) {
        if (!bytes) bytes = std::make_unique<char[]>(kSlots * kSlotBytes);
        for (int i = 0; i < kSlots; ++i) {
            vectors[i] = {bytes.get() + i * kSlotBytes, kSlotBytes};
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        }
        drop();
        const int received = ::recvmmsg(fd, headers.data(), kSlots, MSG_DONTWAIT, nullptr);
        if (received > 0) owner = socket, count = received;
        return received;
    }
};

// libwebrtc's voice channel posts every packet it is handed to its worker, which here is this same
// thread: each post wrote to the socket server's wake pipe, and the server then went round its
// epoll loop again to read it. Tasks the thread posts to itself while it hands on datagrams are
// held instead and run as soon as that socket's datagrams are handed on, in the order posted,
// after the handlers that posted them have returned, as the thread's own loop would run them.
class NetworkThread : public rtc::Thread {
public:
    explicit NetworkThread(std::unique_ptr<rtc::SocketServer> server) : Thread(std::move(server)) {}
    ~NetworkThread() override { Stop(); }

    using Thread::PostTask;
    void PostTask(absl::AnyInvocable<void() &&> task) override {
        if (IsCurrent() && _holding) return _held.push_back(std::move(task));
        Thread::PostTask(std::move(task));
    }
    void hold() { _holding = true; }
    void runHeld() {
        while (!_held.empty()) {
            absl::AnyInvocable<void() &&> task = std::move(_held.front());
            _held.pop_front();
            std::move(task)();
        }
        _holding = false;
    }

private:
    bool _holding = false;  // read and written on the thread itself only
    std::deque<absl::AnyInvocable<void() &&>> _held;
};

class BatchingSocketServer : public rtc::PhysicalSocketServer {
public:
    rtc::Socket* CreateSocket(int family, int type) override;
    Batch batch;
    NetworkThread* thread = nullptr;  // the thread it serves, when that is a NetworkThread
};

class DatagramSocket : public rtc::SocketDispatcher {
public:
    explicit DatagramSocket(BatchingSocketServer* server) : SocketDispatcher(server), _batch(server->batch), _thread(server->thread) {}
    ~DatagramSocket() override { forget(); }

    int RecvFrom(void* buffer, std::size_t length, rtc::SocketAddress* from, int64_t* timestamp) override {
        // No timestamp: the reader takes the time now, as it does for a socket that gives none.
        if (timestamp) *timestamp = -1;
        if (!_batch.holdsFor(this) && _batch.read(this, s_) < 0) {
            UpdateLastError();
            EnableEvents(rtc::DE_READ);
            return -1;
        }
        const int i = _batch.next++;
        const std::size_t size = std::min<std::size_t>(_batch.headers[i].msg_len, length);
        std::memcpy(buffer, _batch.vectors[i].iov_base, size);
        if (from) rtc::SocketAddressFromSockAddrStorage(_batch.senders[i], from);
        EnableEvents(rtc::DE_READ);
        return int(size);
    }

    void OnEvent(uint32_t events, int error) override {
        Batch& batch = _batch;  // `this` may be gone after a handler
        NetworkThread* thread = _thread;
        if (thread) thread->hold();
        SocketDispatcher::OnEvent(events, error);
        // The rest of what the read took from the kernel, before epoll is asked again.
        while (batch.holdsFor(this)) {
            const int before = batch.next;
            SignalReadEvent(this);
            if (batch.holdsFor(this) && batch.next == before) batch.drop();  // nobody reads them
        }
        if (thread) thread->runHeld();
    }

    rtc::SocketAddress GetLocalAddress() const override {
        if (_local) return *_local;
        rtc::SocketAddress local = SocketDispatcher::GetLocalAddress();
        if (local.port() != 0) _local = local;  // only once the kernel has given it a port
        return local;
    }
    int Bind(const rtc::SocketAddress& address) override {
        _local.reset();
        return SocketDispatcher::Bind(address);
    }
    int Connect(const rtc::SocketAddress& address) override {
        _local.reset();
        return SocketDispatcher::Connect(address);
    }
    int Close() override {
        forget();
        return SocketDispatcher::Close();
    }

private:
    void forget() {
        _local.reset();
        if (_batch.owner == this) _batch.drop();
    }

    Batch& _batch;
    NetworkThread* const _thread;
    mutable std::optional<rtc::SocketAddress> _local;
};

rtc::Socket* BatchingSocketServer::CreateSocket(int family, int type) {
    if (type != SOCK_DGRAM) return PhysicalSocketServer::CreateSocket(family, type);
    auto socket = std::make_unique<DatagramSocket>(this);
    return socket->Create(family, type) ? socket.release() : nullptr;
}

}  // namespace

std::unique_ptr<rtc::SocketServer> createEngineSocketServer() { return std::make_unique<BatchingSocketServer>(); }

std::unique_ptr<rtc::Thread> createNetworkThread() {
    auto server = std::make_unique<BatchingSocketServer>();
    BatchingSocketServer* const serving = server.get();
    auto thread = std::make_unique<NetworkThread>(std::move(server));
    serving->thread = thread.get();
    return thread;
}

}  // namespace vell::media::engine

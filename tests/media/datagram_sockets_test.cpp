#include "datagram_sockets.h"

#include <rtc_base/async_udp_socket.h>
#include <rtc_base/event.h>
#include <rtc_base/thread.h>
#include <rtc_base/time_utils.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vell::media::engine;

namespace {

// What libwebrtc's UDP reader hands on, as the ICE transport would see it.
struct Received {
    std::string bytes;
    rtc::SocketAddress from;
    int64_t time = 0;
};

class Reader : public sigslot::has_slots<> {
public:
    explicit Reader(rtc::AsyncUDPSocket* socket) : socket(socket) { socket->SignalReadPacket.connect(this, &Reader::onPacket); }
    std::unique_ptr<rtc::AsyncUDPSocket> socket;
    std::vector<Received> packets;
    std::function<void()> onRead;  // runs inside the handler, after the packet is kept

private:
    void onPacket(rtc::AsyncPacketSocket*, const char* data, std::size_t size, const rtc::SocketAddress& from, const int64_t& time) {
        packets.push_back({std::string(data, size), from, time});
        if (onRead) onRead();
    }
};

// A datagram of `size` bytes that says which one it is.
std::string datagram(int index, std::size_t size) {
    std::string bytes(size, char('a' + index % 26));
    const std::string label = std::to_string(index) + ":";
    bytes.replace(0, std::min(label.size(), size), label, 0, std::min(label.size(), size));
    return bytes;
}

class DatagramSockets : public ::testing::Test {
protected:
    void SetUp() override {
        thread = createNetworkThread();
        thread->Start();
    }
    void TearDown() override {
        thread->BlockingCall([&] { readers.clear(), senders.clear(); });
        thread->Stop();
    }
    Reader& addReader() {
        return *thread->BlockingCall([&] {
            readers.push_back(std::make_unique<Reader>(rtc::AsyncUDPSocket::Create(thread->socketserver(), rtc::SocketAddress("127.0.0.1", 0))));
            return readers.back().get();
        });
    }
    rtc::Socket& addSender() {
        return *thread->BlockingCall([&] {
            senders.emplace_back(thread->socketserver()->CreateSocket(AF_INET, SOCK_DGRAM));
            return senders.back().get();
        });
    }
    // Runs `send` while the thread is held, so that everything sent waits in the kernel and is
    // read together once the thread is let go.
    void sendWhileHeld(const std::function<void()>& send) {
        rtc::Event holding, release;
        thread->PostTask([&] {
            holding.Set();
            release.Wait(rtc::Event::kForever);
        });
        holding.Wait(rtc::Event::kForever);
        send();
        release.Set();
    }
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (thread->BlockingCall(done)) return true;
            rtc::Thread::SleepMs(10);
        }
        return false;
    }

    std::unique_ptr<rtc::Thread> thread;
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<std::unique_ptr<rtc::Socket>> senders;
};

// Before its first send an unbound socket has no port; the kernel gives it one then, and the
// address kept from then on is that one.
TEST_F(DatagramSockets, TheLocalAddressKeptIsTheOneTheKernelGave) {
    rtc::Socket& sender = addSender();
    Reader& reader = addReader();
    EXPECT_EQ(thread->BlockingCall([&] { return sender.GetLocalAddress(); }).port(), 0);
    const rtc::SocketAddress to = thread->BlockingCall([&] { return reader.socket->GetLocalAddress(); });
    ASSERT_NE(to.port(), 0);
    const std::string bytes = datagram(0, 40);
    thread->BlockingCall([&] { EXPECT_EQ(sender.SendTo(bytes.data(), bytes.size(), to), int(bytes.size())); });
    ASSERT_TRUE(waitFor([&] { return reader.packets.size() == 1; }));
    const rtc::SocketAddress from = thread->BlockingCall([&] { return reader.packets[0].from; });
    EXPECT_NE(from.port(), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(thread->BlockingCall([&] { return sender.GetLocalAddress(); }).port(), from.port());
}

// Bursts larger than one read takes, of sizes from one byte to 60,000, to two sockets
// at once: each gets all of its own, whole, in order, from the right sender, timed when read.
TEST_F(DatagramSockets, BurstsReadTogetherArriveWholeAndInOrderAtEachSocket) {
    Reader& first = addReader();
    Reader& second = addReader();
    rtc::Socket& sender = addSender();
    thread->BlockingCall([&] { sender.Bind(rtc::SocketAddress("127.0.0.1", 0)); });
    const rtc::SocketAddress from = thread->BlockingCall([&] { return sender.GetLocalAddress(); });
    const rtc::SocketAddress toFirst = thread->BlockingCall([&] { return first.socket->GetLocalAddress(); });
    const rtc::SocketAddress toSecond = thread->BlockingCall([&] { return second.socket->GetLocalAddress(); });

    const std::vector<std::size_t> sizes = {1, 151, 1200, 60000, 12, 2048, 300, 151, 7, 1500, 151, 30000, 151, 9, 151, 151, 800, 3};
    std::vector<std::string> wanted;
    for (std::size_t i = 0; i < sizes.size(); ++i) wanted.push_back(datagram(int(i), sizes[i]));

    const int64_t sentAt = rtc::TimeMicros();
    sendWhileHeld([&] {
        // The held thread's own socket, written from here: sending only hands bytes to the kernel.
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            ASSERT_EQ(sender.SendTo(wanted[i].data(), wanted[i].size(), toFirst), int(wanted[i].size()));
            if (i % 3 == 0) ASSERT_EQ(sender.SendTo(wanted[i].data(), wanted[i].size(), toSecond), int(wanted[i].size()));
        }
    });
    ASSERT_TRUE(waitFor([&] { return first.packets.size() >= wanted.size() && second.packets.size() >= (wanted.size() + 2) / 3; }));
    const int64_t readBy = rtc::TimeMicros();

    thread->BlockingCall([&] {
        ASSERT_EQ(first.packets.size(), wanted.size());
        ASSERT_EQ(second.packets.size(), (wanted.size() + 2) / 3);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            EXPECT_EQ(first.packets[i].bytes, wanted[i]) << "datagram " << i;
            EXPECT_EQ(first.packets[i].from, from);
            EXPECT_GE(first.packets[i].time, sentAt);
            EXPECT_LE(first.packets[i].time, readBy);
        }
        for (std::size_t i = 0; i < second.packets.size(); ++i) EXPECT_EQ(second.packets[i].bytes, wanted[3 * i]) << "datagram " << 3 * i;
    });
}

// What the thread posts to itself from a handler (as libwebrtc's voice channel does with every
// packet) runs after that handler has returned, in the order posted, tasks posted by those tasks
// included; one posted from elsewhere meanwhile runs too.
TEST_F(DatagramSockets, TasksPostedByHandlersRunAfterThemInOrder) {
    Reader& reader = addReader();
    rtc::Socket& sender = addSender();
    const rtc::SocketAddress to = thread->BlockingCall([&] { return reader.socket->GetLocalAddress(); });
    std::vector<std::string> ran;
    bool inHandler = false;
    int nestedRuns = 0;
    thread->BlockingCall([&] {
        reader.onRead = [&] {
            const std::size_t index = reader.packets.size() - 1;
            inHandler = true;
            rtc::Thread::Current()->PostTask([&, index] {
                if (inHandler) ran.push_back("inside handler " + std::to_string(index));
                ran.push_back("task " + std::to_string(index));
                rtc::Thread::Current()->PostTask([&] { ++nestedRuns; });
            });
            inHandler = false;
        };
    });
    constexpr int kCount = 12;
    bool fromElsewhere = false;
    sendWhileHeld([&] {
        for (int i = 0; i < kCount; ++i) {
            const std::string bytes = datagram(i, 100);
            ASSERT_EQ(sender.SendTo(bytes.data(), bytes.size(), to), int(bytes.size()));
        }
        thread->PostTask([&] { fromElsewhere = true; });
    });
    ASSERT_TRUE(waitFor([&] { return nestedRuns == kCount && fromElsewhere; }));
    thread->BlockingCall([&] {
        std::vector<std::string> wanted;
        for (int i = 0; i < kCount; ++i) wanted.push_back("task " + std::to_string(i));
        EXPECT_EQ(ran, wanted);
        reader.onRead = nullptr;
    });
}

}  // namespace

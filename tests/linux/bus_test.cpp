// The add-in's bus connection on a loop of its own, against the rig's
// private session bus and a bus daemon of the test's own: registration, a
// name owned and given back, an object's method calls, signals through a
// match and a filter, a reply awaited on the loop, no bus at all, and a bus
// that goes away under the connection.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/Bus.h"
#include "platform/linux/EventLoop.h"

using namespace notilka::platform;
using namespace std::chrono_literals;

namespace {

// Counts the entries of /proc/self/fd, so a test can compare the number before and after and find
// a descriptor left open. The dot entries are skipped; -1 stands for a directory that could not be
// read.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  // The listing holds a descriptor of its own while it is read: with 3 others open it shows 4
  // entries, and 3 is returned.
  return count - 1;
}

// Polls from the calling thread. The condition is asked before the clock, so one that holds
// already returns without a sleep, and even a zero limit asks once.
template <class P>
bool WaitFor(P done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A peer on the same bus, as a panel or a notification server would be:
// its own private connection, used blocking from the test's thread.
class TPeer {
 public:
  // Without an argument the peer joins the session bus of the environment. A failure at any step
  // leaves the connection null, which is why the tests assert Get() before using the peer.
  explicit TPeer(const char* address = nullptr) {
    DBusError error;
    dbus_error_init(&error);
    const char* at = address ? address : getenv("DBUS_SESSION_BUS_ADDRESS");
    connection_ = at ? dbus_connection_open_private(at, &error) : nullptr;
    // libdbus wants a private connection closed before its last reference goes, so a failed
    // registration undoes both in that order.
    if (connection_ && !dbus_bus_register(connection_, &error)) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
      connection_ = nullptr;
    }
    // Keeps libdbus from ending the test process when this connection is lost.
    if (connection_) dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    dbus_error_free(&error);
  }
  ~TPeer() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }
  DBusConnection* Get() const { return connection_; }

  bool HasOwner(const std::string& name) {
    DBusError error;
    dbus_error_init(&error);
    // A failed query gives FALSE as well, so false here means that no owner was reported.
    const bool has = dbus_bus_name_has_owner(connection_, name.c_str(), &error);
    dbus_error_free(&error);
    return has;
  }
  // A method call with one text argument; the reply's text, or the error's name.
  std::string CallText(const std::string& to, const char* path, const char* interface,
                       const char* method, const char* argument) {
    TMessage call(dbus_message_new_method_call(to.c_str(), path, interface, method));
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    // Blocks for up to 2000 ms. An error reply comes back as null with its name in `error`, which
    // is how a refused method becomes a text the caller can compare.
    TMessage reply(dbus_connection_send_with_reply_and_block(connection_, call.get(), 2000, &error));
    std::string out;
    if (!reply) {
      out = error.name ? error.name : "no reply";
    } else {
      // The text belongs to the reply, so it is copied into `out` while the reply is still held.
      const char* text = nullptr;
      if (dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        out = text;
    }
    dbus_error_free(&error);
    return out;
  }
  void Signal(const char* path, const char* interface, const char* member, const char* text) {
    TMessage signal(dbus_message_new_signal(path, interface, member));
    dbus_message_append_args(signal.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    dbus_connection_send(connection_, signal.get(), nullptr);
    // Sending puts the message in a queue, and no loop serves this connection; the flush writes it
    // out before the call returns.
    dbus_connection_flush(connection_);
  }

 private:
  DBusConnection* connection_ = nullptr;
};

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside the Linux rig";
    ASSERT_TRUE(loop.Start());
  }
  void TearDown() override { loop.Stop(); }
  // Runs the work on the loop's thread; the tests read what it wrote by reference once this
  // returns. An ASSERT that fails inside the work leaves the lambda it stands in, not the test.
  template <class F>
  void OnLoop(F&& work) {
    ASSERT_TRUE(loop.RunOnLoop(std::forward<F>(work)));
  }
  TEventLoop loop;
};

TEST_F(BusTest, AnObjectAndANameServeAPeerAndGoWithTheConnection) {
  // Taken after SetUp has started the loop, so the loop's own descriptors are in both counts.
  const int descriptorsBefore = OpenDescriptors();
  std::unique_ptr<TBus> bus;
  std::unique_ptr<TBusName> name;
  std::unique_ptr<TBusObject> object;
  std::atomic<int> calls{0};
  std::thread::id servedOn;
  OnLoop([&] {
    std::string error;
    bus = TBus::Open(loop, &error);
    ASSERT_TRUE(bus) << error;
    // A search from the end limited to position 0 is a "starts with": names the bus itself gives
    // out begin with a colon.
    EXPECT_EQ(bus->UniqueName().rfind(":", 0), 0u);
    name = std::make_unique<TBusName>(*bus, "org.notilka.Test.Named");
    EXPECT_TRUE(name->Owned());
    object = std::make_unique<TBusObject>(*bus, "/org/notilka/Test", [&](DBusMessage* m) {
      // Returning false leaves the call unhandled, and the peer then gets the UnknownMethod error
      // that the third case below expects.
      if (!dbus_message_is_method_call(m, "org.notilka.Test", "Echo")) return false;
      ++calls;
      // Written before the reply is sent; the test reads it after the peer has received its
      // replies.
      servedOn = std::this_thread::get_id();
      const char* text = nullptr;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
      const std::string answer = std::string("echo ") + (text ? text : "");
      const char* out = answer.c_str();
      TMessage reply(dbus_message_new_method_return(m));
      dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &out, DBUS_TYPE_INVALID);
      bus->Send(reply.get());
      return true;
    });
    EXPECT_TRUE(object->Registered());
  });
  // Held by pointer so that the peer's connection can be closed before the descriptors are counted
  // again.
  auto peerOwned = std::make_unique<TPeer>();
  TPeer& peer = *peerOwned;
  ASSERT_TRUE(peer.Get());
  EXPECT_TRUE(peer.HasOwner("org.notilka.Test.Named"));
  struct Case {
    const char* method;
    const char* argument;
    std::string answer;
  } cases[] = {
      {"Echo", "один", "echo один"},
      {"Echo", "", "echo "},
      {"Other", "x", "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peer.CallText("org.notilka.Test.Named", "/org/notilka/Test", "org.notilka.Test",
                            c.method, c.argument),
              c.answer)
        << c.method;
  }
  // Two of the three cases call Echo; "Other" is turned away before the counter.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_NE(servedOn, std::this_thread::get_id());
  // A second name of another's is not taken from it.
  OnLoop([&] {
    // The bus daemon owns this name itself, so no client can obtain it.
    TBusName taken(*bus, "org.freedesktop.DBus");
    EXPECT_FALSE(taken.Owned());
  });
  // The object and the name were built on the bus, so they go before it, and on the loop's thread
  // where they were made.
  OnLoop([&] {
    object.reset();
    name.reset();
    bus.reset();
  });
  // The daemon drops the name in its own time, so the peer asks repeatedly and has to outlive this
  // wait.
  EXPECT_TRUE(WaitFor([&] { return !peer.HasOwner("org.notilka.Test.Named"); }));
  peerOwned.reset();
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST_F(BusTest, SignalsReachTheFilterThroughAMatchAndRepliesComeOnTheLoop) {
  std::unique_ptr<TBus> bus;
  std::unique_ptr<TBusMatch> match;
  std::unique_ptr<TBusFilter> filter;
  std::atomic<int> heard{0};
  // This string and busId are plain because they are touched on the loop alone; the test's thread
  // polls the atomics beside them.
  std::string lastText;
  std::atomic<bool> replied{false};
  std::string busId;
  OnLoop([&] {
    bus = TBus::Open(loop);
    ASSERT_TRUE(bus);
    // The match makes the bus route the signal to this connection; the filter then picks it out of
    // what arrives. Neither is enough alone.
    match = std::make_unique<TBusMatch>(
        *bus, "type='signal',interface='org.notilka.Test',member='Changed'");
    filter = std::make_unique<TBusFilter>(*bus, [&](DBusMessage* m) {
      if (!dbus_message_is_signal(m, "org.notilka.Test", "Changed")) return false;
      const char* text = nullptr;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
      lastText = text ? text : "";
      // Raised after the text is stored, so whoever sees the new count finds the text that goes
      // with it.
      ++heard;
      return true;
    });
    TMessage call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                               DBUS_INTERFACE_DBUS, "GetId"));
    EXPECT_TRUE(bus->CallLater(call.get(), 2000, [&](DBusMessage* reply) {
      const char* id = nullptr;
      // A null reply leaves the id empty but still sets `replied`: the wait ends, and the length
      // check is what fails.
      if (reply) dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
      busId = id ? id : "";
      replied = true;
    }));
  });
  EXPECT_TRUE(WaitFor([&] { return replied.load(); }));
  // A bus id is written as 32 hexadecimal digits.
  OnLoop([&] { EXPECT_EQ(busId.size(), 32u) << busId; });
  TPeer peer;
  ASSERT_TRUE(peer.Get());
  // The rule reaches the bus without a wait for its answer: a first
  // signal may pass before it holds.
  for (int i = 0; i < 50 && heard.load() == 0; ++i) {
    // Repeated at most 50 times, 20 ms apart, so about a second in all. Several copies may be
    // heard, hence the check for more than zero.
    peer.Signal("/org/notilka/Peer", "org.notilka.Test", "Changed", "первый");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(heard.load(), 0);
  OnLoop([&] { EXPECT_EQ(lastText, "первый"); });
  // Another member of the interface matches no rule and never comes.
  const int before = heard.load();
  peer.Signal("/org/notilka/Peer", "org.notilka.Test", "Other", "x");
  peer.Signal("/org/notilka/Peer", "org.notilka.Test", "Changed", "второй");
  EXPECT_TRUE(WaitFor([&] { return heard.load() > before; }));
  OnLoop([&] { EXPECT_EQ(lastText, "второй"); });
  OnLoop([&] {
    filter.reset();
    match.reset();
    bus.reset();
  });
}

// Without a session bus nothing is started on demand: no connection.
TEST_F(BusTest, NoBusGivesNoConnection) {
  // The environment belongs to the whole process, and later tests need the real bus, so both
  // variables are kept and put back.
  const std::string saved = getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime ? runtime : "";
  struct Case {
    const char* address;
  } cases[] = {{""}, {"unix:path=/nonexistent/notilka-bus"}, {"nonsense"}};
  for (const auto& c : cases) {
    setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    // libdbus can also look for a bus socket in the runtime directory; without the variable that
    // way is shut too.
    unsetenv("XDG_RUNTIME_DIR");
    OnLoop([&] {
      std::string error;
      EXPECT_EQ(TBus::Open(loop, &error), nullptr) << c.address;
      EXPECT_FALSE(error.empty()) << c.address;
    });
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  if (!savedRuntime.empty()) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// A bus that goes away ends neither the process (libdbus would _exit) nor
// the loop's calm: the connection reports it, and its watch stops firing.
TEST_F(BusTest, ABusThatGoesAwayLeavesTheProcessAlive) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The loop's thread is running already, and a lock it holds at the fork would stay locked in the
  // child. The child therefore goes straight to exec, and leaves by _exit, which skips the exit
  // handlers inherited from the test.
  const pid_t daemon = fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    // The daemon prints its address to descriptor 1, which is now the pipe.
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
           "--print-address=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this end left open in the parent, the read below would see no end of file if the daemon
  // died without printing.
  close(pipeFds[1]);
  char address[512] = {};
  std::size_t got = 0;
  while (got < sizeof address - 1) {
    // The line may come in pieces, so each read appends after the last. At most 511 bytes are
    // taken, which leaves the final zero of the buffer in place.
    const ssize_t n = read(pipeFds[0], address + got, sizeof address - 1 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (std::memchr(address, '\n', got)) break;
  }
  close(pipeFds[0]);
  if (char* end = std::strchr(address, '\n')) *end = 0;
  ASSERT_NE(address[0], 0) << "dbus-daemon printed no address";
  const std::string saved = getenv("DBUS_SESSION_BUS_ADDRESS");
  // The variable points to the test's own daemon just for the opening, and is restored before the
  // assertion that could leave the test.
  setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  std::unique_ptr<TBus> bus;
  OnLoop([&] { bus = TBus::Open(loop); });
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  ASSERT_TRUE(bus);
  kill(daemon, SIGKILL);
  // Reaps the child, so the daemon is certainly gone before the connection is watched.
  waitpid(daemon, nullptr, 0);
  bool connected = true;
  EXPECT_TRUE(WaitFor([&] {
    // The state is asked on the loop, where the connection lives, and repeatedly, since the loop
    // learns of the loss in its own time.
    loop.RunOnLoop([&] { connected = bus->Connected(); });
    return !connected;
  }));
  // The process is still here, and the loop still answers at once.
  const auto start = std::chrono::steady_clock::now();
  // An empty piece of work measures the loop itself: a loop blocked by the lost connection would
  // not return it within the 500 ms.
  EXPECT_TRUE(loop.RunOnLoop([] {}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  OnLoop([&] {
    // On a lost connection a send is expected to report false, here even with no message given.
    EXPECT_FALSE(bus->Send(nullptr));
    bus.reset();
  });
}

}  // namespace

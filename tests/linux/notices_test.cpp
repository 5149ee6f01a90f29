// The balloon as one notice of org.freedesktop.Notifications: the notice
// client on the worker's loop and bus, against a server of the tests' own
// (NoticeServer.h), one started on demand, and the real dunst. Each test
// runs on a bus daemon of its own, so that it alone decides which server is
// there and what the bus can start.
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
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "NoticeServer.h"
#include "platform/OwnerThread.h"
#include "platform/linux/Bus.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/NoticeText.h"
#include "platform/linux/Notices.h"
#include "platform/linux/Worker.h"

using namespace notilka::platform;
using notilka::host::TNoticeServer;
using notilka::host::TNotifyCall;
using namespace std::chrono_literals;

namespace {

template <class P>
bool WaitFor(P done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Long enough for a message that would come to have come.
void Settle() { std::this_thread::sleep_for(300ms); }

std::string TempDir() {
  char pattern[] = "/tmp/notilka-notices-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

// A bus daemon of the test's own: it starts on demand only the services
// in `serviceDir` (none without one). Ended with the object.
class TOwnBus {
 public:
  explicit TOwnBus(const std::string& serviceDir = "") {
    dir_ = TempDir();
    const std::string config = dir_ + "/bus.conf";
    {
      std::ofstream out(config);
      out << "<busconfig>\n<type>session</type>\n<listen>unix:tmpdir=/tmp</listen>\n"
             "<auth>EXTERNAL</auth>\n<policy context=\"default\">\n"
             "<allow send_destination=\"*\" eavesdrop=\"true\"/>\n<allow eavesdrop=\"true\"/>\n"
             "<allow own=\"*\"/>\n</policy>\n";
      if (!serviceDir.empty()) out << "<servicedir>" << serviceDir << "</servicedir>\n";
      out << "</busconfig>\n";
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      const std::string option = "--config-file=" + config;
      execlp("dbus-daemon", "dbus-daemon", option.c_str(), "--nofork", "--nopidfile",
             "--print-address=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    char address[512] = {};
    std::size_t got = 0;
    while (got < sizeof address - 1) {
      const ssize_t n = read(pipeFds[0], address + got, sizeof address - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (std::memchr(address, '\n', got)) break;
    }
    close(pipeFds[0]);
    if (char* end = std::strchr(address, '\n')) *end = 0;
    address_ = address;
  }
  ~TOwnBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  const std::string& Address() const { return address_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
};

// The test's own look at a bus: names and a connection's match rules.
class TPeer {
 public:
  explicit TPeer(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(address.c_str(), &error);
    if (connection_ && !dbus_bus_register(connection_, &error)) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
      connection_ = nullptr;
    }
    if (connection_) dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    dbus_error_free(&error);
  }
  ~TPeer() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }
  bool Connected() const { return connection_ != nullptr; }
  bool HasOwner(const char* name) {
    DBusError error;
    dbus_error_init(&error);
    const bool has = dbus_bus_name_has_owner(connection_, name, &error);
    dbus_error_free(&error);
    return has;
  }
  std::set<std::string> Names() {
    std::set<std::string> names;
    TMessage call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                               DBUS_INTERFACE_DBUS, "ListNames"));
    TMessage reply(dbus_connection_send_with_reply_and_block(connection_, call.get(), 2000, nullptr));
    char** list = nullptr;
    int count = 0;
    if (reply && dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING,
                                       &list, &count, DBUS_TYPE_INVALID)) {
      for (int i = 0; i < count; ++i) names.insert(list[i]);
      dbus_free_string_array(list);
    }
    // The test's own connection is no one's leak.
    names.erase(dbus_bus_get_unique_name(connection_));
    return names;
  }
  // The match rules the bus holds for a connection (its Debug.Stats
  // interface); -1 when the bus does not tell.
  int MatchRules(const std::string& unique) {
    TMessage call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                               "org.freedesktop.DBus.Debug.Stats",
                                               "GetConnectionStats"));
    const char* name = unique.c_str();
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    TMessage reply(dbus_connection_send_with_reply_and_block(connection_, call.get(), 2000, nullptr));
    if (!reply) return -1;
    DBusMessageIter it;
    DBusMessageIter dict;
    dbus_message_iter_init(reply.get(), &it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return -1;
    dbus_message_iter_recurse(&it, &dict);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter entry;
      DBusMessageIter value;
      dbus_message_iter_recurse(&dict, &entry);
      const char* key = nullptr;
      dbus_message_iter_get_basic(&entry, &key);
      dbus_message_iter_next(&entry);
      dbus_message_iter_recurse(&entry, &value);
      if (std::strcmp(key, "MatchRules") == 0 &&
          dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_UINT32) {
        dbus_uint32_t rules = 0;
        dbus_message_iter_get_basic(&value, &rules);
        return static_cast<int>(rules);
      }
      dbus_message_iter_next(&dict);
    }
    return -1;
  }

 private:
  DBusConnection* connection_ = nullptr;
};

const std::vector<std::string> kPlain = {"actions", "body"};
const std::vector<std::string> kMarkup = {"actions", "body", "body-markup"};

// The notice client on the worker's loop, on the bus at the address the
// test gives: the worker's bus opens there at the client's first Show and
// is closed at the test's end.
class NoticesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartOwnerThread(nullptr)); }
  static void TearDownTestSuite() { StopOwnerThread(); }

  void UseBus(const std::string& address) {
    OnWorker([&] {
      CloseWorkerBus();
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    });
  }
  void TearDown() override {
    OnWorker([&] {
      client.reset();
      CloseWorkerBus();
    });
  }
  template <class F>
  void OnWorker(F&& work) {
    ASSERT_TRUE(WorkerLoop() && WorkerLoop()->RunOnLoop(std::forward<F>(work)));
  }
  void MakeClient() {
    OnWorker([&] {
      TNoticeClient::THandlers handlers;
      handlers.Expired = [this] {
        ++expired;
        if (onExpired) onExpired();
      };
      handlers.Clicked = [this] { ++clicked; };
      client = std::make_unique<TNoticeClient>(std::move(handlers));
    });
  }
  bool Show(const std::u16string& title, const std::u16string& text,
            TBalloonKind kind = TBalloonKind::Info) {
    bool shown = false;
    OnWorker([&] { shown = client->Show(title, text, kind); });
    return shown;
  }
  void Close() {
    OnWorker([&] { client->Close(); });
  }
  std::string WorkerName() {
    std::string name;
    OnWorker([&] { name = WorkerBus() ? WorkerBus()->UniqueName() : ""; });
    return name;
  }
  static bool NotifiesReach(TNoticeServer& server, std::size_t count) {
    return WaitFor([&] { return server.Notifies().size() >= count; });
  }

  std::unique_ptr<TNoticeClient> client;
  std::atomic<int> expired{0};
  std::atomic<int> clicked{0};
  std::function<void()> onExpired;  // on the loop, inside the Expired handler
};

// ---- What a notice carries ----------------------------------------------------------------

TEST(NoticeText, IconNamesAndBodies) {
  struct {
    TBalloonKind kind;
    const char* icon;
  } icons[] = {{TBalloonKind::None, ""},
               {TBalloonKind::Info, "dialog-information"},
               {TBalloonKind::Warning, "dialog-warning"},
               {TBalloonKind::Error, "dialog-error"},
               {static_cast<TBalloonKind>(7), ""}};
  for (const auto& c : icons) EXPECT_STREQ(NoticeIconName(c.kind), c.icon) << int(c.kind);

  struct {
    std::u16string text;
    bool markup;
    std::string body;
  } bodies[] = {
      {u"a < b & c > d", false, "a < b & c > d"},
      {u"a < b & c > d", true, "a &lt; b &amp; c &gt; d"},
      {u"<b>&amp;</b>", true, "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
      {u"Привет", true, "Привет"},
      {u"", true, ""},
      {u"x\xD800y", false, "x\xEF\xBF\xBDy"},
      {u"\xDC00<", true, "\xEF\xBF\xBD&lt;"},
      {u"\xD83D\xDE00", true, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : bodies) {
    EXPECT_EQ(NoticeBody(c.text, c.markup), c.body) << c.body;
  }
}

// Each kind's notice, replacing the one before; the texts whole, escaped
// only for a server that reads body markup; the capabilities asked once
// per server, and again of each server that takes the name over.
TEST_F(NoticesTest, NotifyCarriesTheBalloonAsTheServerReadsIt) {
  TOwnBus bus;
  ASSERT_FALSE(bus.Address().empty());
  UseBus(bus.Address());
  MakeClient();
  const std::u16string longText(3000, u'ж');
  std::string longUtf8;
  for (int i = 0; i < 3000; ++i) longUtf8 += "ж";
  struct Case {
    TBalloonKind kind;
    std::u16string title;
    std::u16string text;
    const char* icon;
    std::string summary;
    std::string plainBody;
    std::string markupBody;
  } cases[] = {
      {TBalloonKind::None, u"", u"", "", "", "", ""},
      {TBalloonKind::Info, u"Информация:", u"abc", "dialog-information", "Информация:", "abc",
       "abc"},
      {TBalloonKind::Warning, u"<i>a & b</i>", u"<b>x</b> & y", "dialog-warning",
       "<i>a & b</i>", "<b>x</b> & y", "&lt;b&gt;x&lt;/b&gt; &amp; y"},
      {TBalloonKind::Error, u"t\xD800", u"\xDFFFz", "dialog-error", "t\xEF\xBF\xBD",
       "\xEF\xBF\xBDz", "\xEF\xBF\xBDz"},
      {TBalloonKind::Info, u"long", longText, "dialog-information", "long", longUtf8, longUtf8},
  };

  // The second server takes the name over while a notice is shown, the
  // third while none is.
  const bool passes[] = {false, true, false};
  for (int pass = 0; pass < 3; ++pass) {
    const bool markup = passes[pass];
    SCOPED_TRACE(pass);
    TNoticeServer server(bus.Address(), markup ? kMarkup : kPlain);
    ASSERT_TRUE(server.Running());
    std::uint32_t previous = 0;
    std::size_t n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.summary);
      ASSERT_TRUE(Show(c.title, c.text, c.kind));
      ASSERT_TRUE(NotifiesReach(server, ++n));
      const TNotifyCall call = server.Notifies()[n - 1];
      EXPECT_EQ(call.app, "Notilka");
      // The first of each server's: the earlier server's notice went with it.
      EXPECT_EQ(call.replaces, previous);
      EXPECT_EQ(call.icon, c.icon);
      EXPECT_EQ(call.summary, c.summary);
      EXPECT_EQ(call.body, markup ? c.markupBody : c.plainBody);
      EXPECT_EQ(call.actions, (std::vector<std::string>{"default", ""}));
      EXPECT_EQ(call.hints, 0);
      EXPECT_EQ(call.expireTimeout, 0);
      EXPECT_NE(call.id, 0u);
      // This one's id known, the next one replaces it.
      Settle();
      previous = call.id;
    }
    EXPECT_EQ(server.CapabilityQueries(), 1);
    EXPECT_EQ(server.Shown().size(), 1u);
    if (pass == 1) {
      Close();
      ASSERT_TRUE(WaitFor([&] { return server.Shown().empty(); }));
    }
  }
}

// An early expiry asks for the notice again, which keeps its id; a
// dismissal ends it unasked; a click on it is the balloon's click; other
// ids and other actions are not ours.
TEST_F(NoticesTest, ExpiryShowsAgainDismissalEndsAndAClickIsTheBalloons) {
  TOwnBus bus;
  UseBus(bus.Address());
  TNoticeServer server(bus.Address(), kPlain);
  ASSERT_TRUE(server.Running());
  MakeClient();
  // The component shows the balloon again from inside the handler.
  onExpired = [this] { client->Show(u"t", u"again", TBalloonKind::Warning); };
  ASSERT_TRUE(Show(u"t", u"first"));
  ASSERT_TRUE(NotifiesReach(server, 1));
  const std::uint32_t id = server.Notifies()[0].id;
  Settle();

  // Another id, another action, a second click: only ours count.
  server.Signal("NotificationClosed", id + 100, 1);
  server.Invoke(id + 100);
  server.Invoke(id, "other");
  Settle();
  EXPECT_EQ(expired.load(), 0);
  EXPECT_EQ(clicked.load(), 0);
  server.Invoke(id);
  EXPECT_TRUE(WaitFor([&] { return clicked.load() == 1; }));

  server.Expire(id);
  ASSERT_TRUE(WaitFor([&] { return expired.load() == 1; }));
  ASSERT_TRUE(NotifiesReach(server, 2));
  TNotifyCall again = server.Notifies()[1];
  EXPECT_EQ(again.replaces, id);
  EXPECT_EQ(again.body, "again");
  EXPECT_EQ(again.icon, "dialog-warning");
  Settle();
  // Shown again, it is still ours: a second expiry, a click.
  server.Expire(id);
  ASSERT_TRUE(WaitFor([&] { return expired.load() == 2; }));
  ASSERT_TRUE(NotifiesReach(server, 3));
  EXPECT_EQ(server.Notifies()[2].replaces, id);
  Settle();
  server.Invoke(id);
  EXPECT_TRUE(WaitFor([&] { return clicked.load() == 2; }));

  // Dismissed: no call, and the next balloon is a new notice.
  server.Dismiss(id);
  Settle();
  EXPECT_EQ(expired.load(), 2);
  EXPECT_EQ(server.Notifies().size(), 3u);
  server.Invoke(id);
  Settle();
  EXPECT_EQ(clicked.load(), 2);
  ASSERT_TRUE(Show(u"t", u"next"));
  ASSERT_TRUE(NotifiesReach(server, 4));
  EXPECT_EQ(server.Notifies()[3].replaces, 0u);
  Settle();
  // Closed by a call of another's (reason 3): ended too.
  const std::uint32_t next = server.Notifies()[3].id;
  server.Signal("NotificationClosed", next, 3);
  Settle();
  EXPECT_EQ(expired.load(), 2);
  EXPECT_TRUE(server.Closes().empty());
}

// Close sends CloseNotification of the notice shown, once; the destructor
// closes what is shown; nothing is closed when nothing is shown.
TEST_F(NoticesTest, CloseAndTheDestructorCloseTheNoticeShown) {
  TOwnBus bus;
  UseBus(bus.Address());
  TNoticeServer server(bus.Address(), kPlain);
  ASSERT_TRUE(server.Running());
  MakeClient();
  Close();
  ASSERT_TRUE(Show(u"t", u"one"));
  ASSERT_TRUE(NotifiesReach(server, 1));
  Settle();
  const std::uint32_t first = server.Notifies()[0].id;
  Close();
  ASSERT_TRUE(WaitFor([&] { return server.Closes().size() == 1; }));
  EXPECT_EQ(server.Closes()[0], first);
  Close();
  // The close's own NotificationClosed (reason 3) is no expiry.
  Settle();
  EXPECT_EQ(server.Closes().size(), 1u);
  EXPECT_EQ(expired.load(), 0);

  ASSERT_TRUE(Show(u"t", u"two"));
  ASSERT_TRUE(NotifiesReach(server, 2));
  EXPECT_EQ(server.Notifies()[1].replaces, 0u);
  Settle();
  OnWorker([&] { client.reset(); });
  ASSERT_TRUE(WaitFor([&] { return server.Closes().size() == 2; }));
  EXPECT_EQ(server.Closes()[1], server.Notifies()[1].id);
  EXPECT_TRUE(server.Shown().empty());
}

// While Notify's reply is out: a second Show waits and then replaces the
// notice the reply names; a Close closes it once its id is known, and so
// does a client destroyed meanwhile.
TEST_F(NoticesTest, ANoticeWhoseIdIsNotKnownYetIsReplacedOrClosedWhenItComes) {
  TOwnBus bus;
  UseBus(bus.Address());
  TNoticeServer server(bus.Address(), kPlain);
  ASSERT_TRUE(server.Running());
  MakeClient();
  // The capabilities first, so that the next Notify goes out at once.
  ASSERT_TRUE(Show(u"t", u"warm"));
  ASSERT_TRUE(NotifiesReach(server, 1));
  Settle();
  Close();
  ASSERT_TRUE(WaitFor([&] { return server.Closes().size() == 1; }));

  server.HoldReplies(true);
  Settle();
  ASSERT_TRUE(Show(u"t", u"one"));
  ASSERT_TRUE(NotifiesReach(server, 2));
  ASSERT_TRUE(Show(u"t", u"two"));
  ASSERT_TRUE(Show(u"t", u"three"));
  Settle();
  EXPECT_EQ(server.Notifies().size(), 2u);
  server.HoldReplies(false);
  ASSERT_TRUE(NotifiesReach(server, 3));
  const TNotifyCall one = server.Notifies()[1];
  const TNotifyCall three = server.Notifies()[2];
  EXPECT_EQ(three.body, "three");
  EXPECT_EQ(three.replaces, one.id);
  Settle();
  EXPECT_EQ(server.Notifies().size(), 3u);

  // Closed before its id is known.
  Close();
  ASSERT_TRUE(WaitFor([&] { return server.Closes().size() == 2; }));
  server.HoldReplies(true);
  Settle();
  ASSERT_TRUE(Show(u"t", u"four"));
  ASSERT_TRUE(NotifiesReach(server, 4));
  Close();
  Settle();
  EXPECT_EQ(server.Closes().size(), 2u);
  server.HoldReplies(false);
  ASSERT_TRUE(WaitFor([&] { return server.Closes().size() == 3; }));
  EXPECT_EQ(server.Closes()[2], server.Notifies()[3].id);

  // A Show and a Close while the reply is out: the Show never goes.
  server.HoldReplies(true);
  Settle();
  ASSERT_TRUE(Show(u"t", u"five"));
  ASSERT_TRUE(NotifiesReach(server, 5));
  ASSERT_TRUE(Show(u"t", u"six"));
  Close();
  server.HoldReplies(false);
  ASSERT_TRUE(WaitFor([&] { return server.Closes().size() == 4; }));
  EXPECT_EQ(server.Closes()[3], server.Notifies()[4].id);
  Settle();
  EXPECT_EQ(server.Notifies().size(), 5u);

  // Destroyed before its id is known.
  server.HoldReplies(true);
  Settle();
  ASSERT_TRUE(Show(u"t", u"seven"));
  ASSERT_TRUE(NotifiesReach(server, 6));
  OnWorker([&] { client.reset(); });
  server.HoldReplies(false);
  ASSERT_TRUE(WaitFor([&] { return server.Closes().size() == 5; }));
  EXPECT_EQ(server.Closes()[4], server.Notifies()[5].id);
  EXPECT_TRUE(server.Shown().empty());
}

// No server, and none the bus can start: false, and nothing waits; a
// server that comes later is used.
TEST_F(NoticesTest, NoServerGivesFalse) {
  TOwnBus bus;
  UseBus(bus.Address());
  MakeClient();
  EXPECT_FALSE(Show(u"t", u"nobody"));
  Close();
  {
    TNoticeServer server(bus.Address(), kPlain);
    ASSERT_TRUE(server.Running());
    EXPECT_TRUE(Show(u"t", u"somebody"));
    EXPECT_TRUE(NotifiesReach(server, 1));
    Settle();
  }
  TPeer peer(bus.Address());
  ASSERT_TRUE(WaitFor([&] { return !peer.HasOwner("org.freedesktop.Notifications"); }));
  EXPECT_FALSE(Show(u"t", u"gone"));
  // No bus at all.
  OnWorker([&] {
    client.reset();
    CloseWorkerBus();
  });
  UseBus("unix:path=/nonexistent/notilka-bus");
  MakeClient();
  EXPECT_FALSE(Show(u"t", u"no bus"));
}

// A server the bus starts on demand counts as present: the notice goes,
// and the bus starts the server for it.
TEST_F(NoticesTest, AServerStartedOnDemandIsPresent) {
  const std::string services = TempDir();
  const std::string record = services + "/record";
  {
    std::ofstream out(services + "/org.freedesktop.Notifications.service");
    out << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" << NOTILKA_NOTICE_SERVER
        << " " << record << " body-markup\n";
  }
  {
    TOwnBus bus(services);
    UseBus(bus.Address());
    TPeer peer(bus.Address());
    ASSERT_FALSE(peer.HasOwner("org.freedesktop.Notifications"));
    MakeClient();
    ASSERT_TRUE(Show(u"Started", u"a < b"));
    std::string line;
    EXPECT_TRUE(WaitFor(
        [&] {
          std::ifstream in(record);
          std::getline(in, line);
          return !line.empty();
        },
        10000ms));
    EXPECT_EQ(line.rfind("Notify ", 0), 0u) << line;
    EXPECT_NE(line.find(" Started"), std::string::npos) << line;
    EXPECT_TRUE(peer.HasOwner("org.freedesktop.Notifications"));
    OnWorker([&] {
      client.reset();
      CloseWorkerBus();
    });
  }
  std::system(("rm -rf '" + services + "'").c_str());
}

// The client's matches are there only while a notice is shown or awaited,
// and neither they nor any name outlive it, over many balloons.
TEST_F(NoticesTest, NoMatchOrNameOutlivesTheNotice) {
  TOwnBus bus;
  UseBus(bus.Address());
  TPeer peer(bus.Address());
  TNoticeServer server(bus.Address(), kPlain);
  ASSERT_TRUE(server.Running());
  const std::set<std::string> namesBefore = peer.Names();
  MakeClient();
  ASSERT_TRUE(Show(u"t", u"0"));
  const std::string worker = WorkerName();
  ASSERT_FALSE(worker.empty());
  if (peer.MatchRules(worker) < 0) GTEST_SKIP() << "the bus does not count match rules";
  ASSERT_TRUE(NotifiesReach(server, 1));
  EXPECT_TRUE(WaitFor([&] { return peer.MatchRules(worker) == 3; }));
  Close();
  EXPECT_TRUE(WaitFor([&] { return peer.MatchRules(worker) == 0; }));
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(Show(u"t", std::u16string(1, char16_t(u'a' + i))));
    ASSERT_TRUE(NotifiesReach(server, static_cast<std::size_t>(i + 1)));
    if (i % 2) server.Expire(server.Notifies()[i].id);
    if (i % 3 == 0) Close();
  }
  ASSERT_TRUE(WaitFor([&] { return server.Shown().size() <= 1; }));
  Settle();
  EXPECT_LE(peer.MatchRules(worker), 3);
  OnWorker([&] { client.reset(); });
  EXPECT_TRUE(WaitFor([&] { return peer.MatchRules(worker) == 0; }));
  EXPECT_TRUE(WaitFor([&] { return server.Shown().empty(); }));
  std::set<std::string> namesAfter = peer.Names();
  namesAfter.erase(worker);
  EXPECT_EQ(namesAfter, namesBefore);
}

// ---- The real dunst ------------------------------------------------------------------------

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST_F(NoticesTest, DunstShowsClicksAndClosesTheNotice) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "run inside the Linux rig";
  if (Output("command -v dunst").empty()) GTEST_SKIP() << "dunst is not installed";
  TOwnBus bus;
  UseBus(bus.Address());
  const std::string env = "DBUS_SESSION_BUS_ADDRESS='" + bus.Address() + "' ";
  const pid_t dunst = fork();
  ASSERT_GE(dunst, 0);
  if (dunst == 0) {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    execlp("dunst", "dunst", static_cast<char*>(nullptr));
    _exit(127);
  }
  struct TEnd {
    pid_t pid;
    ~TEnd() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } end{dunst};
  TPeer peer(bus.Address());
  ASSERT_TRUE(WaitFor([&] { return peer.HasOwner("org.freedesktop.Notifications"); }, 10000ms));
  const auto displayed = [&] { return Output(env + "dunstctl count displayed"); };
  MakeClient();

  ASSERT_TRUE(Show(u"Заголовок", u"a < b & c"));
  ASSERT_TRUE(WaitFor([&] { return displayed() == "1"; }));
  Output(env + "dunstctl action 0");
  EXPECT_TRUE(WaitFor([&] { return clicked.load() == 1; }));

  ASSERT_TRUE(Show(u"Заголовок", u"second"));
  ASSERT_TRUE(WaitFor([&] { return displayed() == "1"; }));
  Output(env + "dunstctl close");
  EXPECT_TRUE(WaitFor([&] { return displayed() == "0"; }));
  Settle();
  EXPECT_EQ(expired.load(), 0);

  ASSERT_TRUE(Show(u"Заголовок", u"third"));
  ASSERT_TRUE(WaitFor([&] { return displayed() == "1"; }));
  Close();
  EXPECT_TRUE(WaitFor([&] { return displayed() == "0"; }));
  EXPECT_EQ(expired.load(), 0);
  EXPECT_EQ(clicked.load(), 1);
}

}  // namespace

// The tray icon of libNotilkaLin64.so on the rig's private bus, driven as a
// panel drives it: the host's watcher (StatusPanel.h: org.kde.StatusNotifierWatcher
// on a connection and thread of its own) takes the item's registration, and
// the test's panel connection reads the item's properties and menu layout,
// activates it, opens its menu, picks entries and listens to its signals.
// The add-in runs in the Linux host, and its events come as a 1C script
// sees them. A real status-notifier-watcher takes the registration too.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BreachesFail.h"
#include "LinuxHost.h"
#include "NoticeServer.h"
#include "StatusPanel.h"
#include "tests/TrayEvents.h"

using namespace notilka::host;
using namespace std::chrono_literals;

namespace {

constexpr const char* kProperties = kPropertiesInterface;
using TMessage = TBusMessage;
using TWatcher = TStatusWatcher;

template <class P>
bool WaitFor(P done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct TPixmapSeen {
  int width, height;
  std::size_t bytes;
};

// a(iiay)
std::vector<TPixmapSeen> PixmapsOf(DBusMessageIter* it) {
  std::vector<TPixmapSeen> out;
  DBusMessageIter array = Inside(it);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
    DBusMessageIter fields = Inside(&array);
    dbus_int32_t w = 0, h = 0;
    dbus_message_iter_get_basic(&fields, &w);
    dbus_message_iter_next(&fields);
    dbus_message_iter_get_basic(&fields, &h);
    dbus_message_iter_next(&fields);
    DBusMessageIter bytes = Inside(&fields);
    const unsigned char* data = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&bytes, &data, &n);
    out.push_back({w, h, static_cast<std::size_t>(n)});
    dbus_message_iter_next(&array);
  }
  return out;
}

// ---- The panel ----------------------------------------------------------------------------

// The panel's side: blocking calls to the item from the test's thread, and
// the item's signals as they come.
class TPanel : public TStatusPanel {
 public:
  // The item's and the menu's signals are kept for Signals().
  TPanel() {
    for (const char* rule : {"type='signal',interface='org.kde.StatusNotifierItem'",
                             "type='signal',interface='com.canonical.dbusmenu'"}) {
      dbus_bus_add_match(Get(), rule, nullptr);
    }
    Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId");  // the rules are in
  }

  // The ToolTip's title.
  std::string ToolTip(const std::string& item) {
    TMessage reply = GetProperty(item, kItemPath, kItemInterface, "ToolTip");
    if (!reply || !dbus_message_has_signature(reply.get(), "v")) return "?";
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter value = Inside(&it);
    if (std::string(dbus_message_iter_get_signature(&value)) != "(sa(iiay)ss)") return "?sig";
    DBusMessageIter fields = Inside(&value);
    const std::string icon = TextOf(&fields);
    dbus_message_iter_next(&fields);
    dbus_message_iter_next(&fields);
    const std::string title = TextOf(&fields);
    dbus_message_iter_next(&fields);
    const std::string text = TextOf(&fields);
    return icon.empty() && text.empty() ? title : "?" + icon + "|" + text;
  }

  std::vector<TPixmapSeen> IconPixmap(const std::string& item) {
    TMessage reply = GetProperty(item, kItemPath, kItemInterface, "IconPixmap");
    if (!reply) return {{-1, -1, 0}};
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter value = Inside(&it);
    return PixmapsOf(&value);
  }

  void Activate(const std::string& item, const char* method, int x = 5, int y = 7) {
    const std::string error = TStatusPanel::Activate(item, method, x, y);
    EXPECT_EQ(error, "") << method;
  }

  // The signals that came since the last look, as "member" or
  // "LayoutUpdated <revision> <parent>" / "NewStatus <status>".
  std::vector<std::string> Signals() {
    std::vector<std::string> out;
    dbus_connection_read_write(Get(), 0);
    while (DBusMessage* raw = dbus_connection_pop_message(Get())) {
      TMessage m(raw);
      if (dbus_message_get_type(m.get()) != DBUS_MESSAGE_TYPE_SIGNAL) continue;
      std::string line = dbus_message_get_member(m.get());
      if (dbus_message_has_member(m.get(), "LayoutUpdated")) {
        dbus_uint32_t revision = 0;
        dbus_int32_t parent = -1;
        dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_UINT32, &revision, DBUS_TYPE_INT32,
                              &parent, DBUS_TYPE_INVALID);
        line += " " + std::to_string(revision) + " " + std::to_string(parent);
      } else if (dbus_message_has_member(m.get(), "NewStatus")) {
        const char* status = "";
        dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_STRING, &status, DBUS_TYPE_INVALID);
        line += std::string(" ") + status;
      }
      seen_.push_back(line);
      out.push_back(line);
    }
    return out;
  }
  // Waits for the signals to settle: what came within `ms`.
  std::vector<std::string> SignalsWithin(int ms) {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      dbus_connection_read_write(Get(), 10);
      for (auto& s : Signals()) out.push_back(s);
    }
    return out;
  }

  // The bus's count of match rules over every connection.
  long MatchRules() {
    TMessage reply = Call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, "org.freedesktop.DBus.Debug.Stats",
                          "GetStats");
    if (!reply) return -1;
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter dict = Inside(&it);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter kv = Inside(&dict);
      const std::string key = TextOf(&kv);
      dbus_message_iter_next(&kv);
      if (key == "MatchRules") {
        DBusMessageIter value = Inside(&kv);
        dbus_uint32_t n = 0;
        dbus_message_iter_get_basic(&value, &n);
        return n;
      }
      dbus_message_iter_next(&dict);
    }
    return -1;
  }

 private:
  std::vector<std::string> seen_;
};

std::string Joined(const std::vector<std::string>& list) {
  std::string all;
  for (const auto& s : list) all += s + "\n";
  return all;
}

std::size_t Count(const std::vector<std::string>& list, const std::string& what) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), what));
}

// The menu as Windows shows it.
const std::vector<std::string> kStandardMenu = {"Закрыть 1C", "Спрятать окно 1\u0421",
                                                "Показать окно 1\u0421", "Внешнее событие 1",
                                                "Внешнее событие 2"};

// ---- The fixture ----------------------------------------------------------------------------

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside the Linux rig";
    watcher.emplace();
    ASSERT_TRUE(watcher->Owned());
    Load();
  }

  void Load() {
    const std::size_t before = watcher ? watcher->Registrations().size() : 0;
    host.emplace();
    ASSERT_TRUE(host->Load(NOTILKA_ADDIN)) << host->LoadError();
    object = host->Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
    if (!watcher) return;
    ASSERT_TRUE(watcher->WaitForRegistrations(before + 1));
    item = watcher->Registrations().back().service;
    const std::string menuPath = panel.Text(item, "Menu");
    ASSERT_FALSE(menuPath.empty());
    menu = menuPath;
  }

  void TearDown() override {
    if (!host) return;
    BreachCapture capture;
    EXPECT_TRUE(host->Unload());
    EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
  }

  std::vector<ExternalEvent> EventsOf(const std::u16string& message) const {
    std::vector<ExternalEvent> out;
    for (const auto& e : host->Events()) {
      if (e.message == message) out.push_back(e);
    }
    return out;
  }

  std::size_t TrayEvents() const {
    std::size_t n = 0;
    for (const auto& e : host->Events()) {
      n += e.message != u"MAIN_TIMER_EVENT" && e.message != u"BACK_TIMER_EVENT";
    }
    return n;
  }

  TLayoutSeen LayoutNow() {
    auto layout = panel.Layout(item, menu);
    EXPECT_TRUE(layout.has_value());
    return layout.value_or(TLayoutSeen{});
  }

  std::optional<TWatcher> watcher;
  TPanel panel;
  std::optional<Host> host;
  Component* object = nullptr;
  std::string item;
  std::string menu;
};

// ---- Registration and properties --------------------------------------------------------------

TEST_F(Tray, TheItemRegistersAndServesItsProperties) {
  const auto registrations = watcher->Registrations();
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(item, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");
  EXPECT_EQ(panel.OwnerOf(item), registrations[0].sender);

  EXPECT_EQ(panel.Text(item, "Category"), "ApplicationStatus");
  EXPECT_EQ(panel.Text(item, "Id"), "notilka");
  EXPECT_EQ(panel.Text(item, "Status"), "Active");
  EXPECT_EQ(panel.Text(item, "Title"), "1C: Предприятие");
  EXPECT_EQ(panel.ToolTip(item), "1C: Предприятие");
  EXPECT_EQ(menu, "/MenuBar");
  {
    TMessage reply = panel.GetProperty(item, kItemPath, kItemInterface, "ItemIsMenu");
    ASSERT_TRUE(reply);
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter value = Inside(&it);
    ASSERT_EQ(dbus_message_iter_get_arg_type(&value), DBUS_TYPE_BOOLEAN);
    dbus_bool_t b = TRUE;
    dbus_message_iter_get_basic(&value, &b);
    EXPECT_FALSE(b);
  }
  // The built-in picture as ARGB32 at the five sizes, each whole.
  const auto pixmaps = panel.IconPixmap(item);
  std::vector<int> sizes;
  for (const auto& p : pixmaps) {
    EXPECT_EQ(p.width, p.height);
    EXPECT_EQ(p.bytes, static_cast<std::size_t>(p.width) * p.height * 4);
    sizes.push_back(p.width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48}));

  // GetAll gives every property of the item's interface with its type.
  {
    TMessage reply = panel.Call(item, kItemPath, kProperties, "GetAll", [](DBusMessageIter* it) {
      const char* name = kItemInterface;
      dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
    });
    ASSERT_TRUE(reply);
    std::map<std::string, std::string> types;
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter dict = Inside(&it);
    while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter kv = Inside(&dict);
      const std::string key = TextOf(&kv);
      dbus_message_iter_next(&kv);
      DBusMessageIter value = Inside(&kv);
      char* signature = dbus_message_iter_get_signature(&value);
      types[key] = signature;
      dbus_free(signature);
      dbus_message_iter_next(&dict);
    }
    const std::map<std::string, std::string> want = {
        {"Category", "s"}, {"Id", "s"}, {"Title", "s"}, {"Status", "s"},
        {"IconPixmap", "a(iiay)"}, {"ToolTip", "(sa(iiay)ss)"}, {"Menu", "o"},
        {"ItemIsMenu", "b"}};
    for (const auto& [key, type] : want) EXPECT_EQ(types[key], type) << key;
  }
  // What is not there is told so.
  std::string error;
  EXPECT_FALSE(panel.GetProperty(item, kItemPath, kItemInterface, "Frobnicate", &error));
  EXPECT_EQ(error, DBUS_ERROR_UNKNOWN_PROPERTY);
  EXPECT_FALSE(panel.Call(item, kItemPath, kItemInterface, "Frobnicate", {}, &error));
  EXPECT_EQ(error, DBUS_ERROR_UNKNOWN_METHOD);
  EXPECT_FALSE(panel.Call(item, kItemPath, kItemInterface, "Activate", {}, &error));
  EXPECT_EQ(error, DBUS_ERROR_INVALID_ARGS);

  // Introspection names what each object serves.
  struct Case {
    const char* path;
    std::vector<std::string> parts;
  } cases[] = {
      {kItemPath,
       {"<interface name=\"org.kde.StatusNotifierItem\">", "<method name=\"Activate\">",
        "<method name=\"ContextMenu\">", "<property name=\"IconPixmap\" type=\"a(iiay)\"",
        "<signal name=\"NewToolTip\"/>", "<interface name=\"org.freedesktop.DBus.Properties\">"}},
      {"/MenuBar",
       {"<interface name=\"com.canonical.dbusmenu\">", "<method name=\"GetLayout\">",
        "<signal name=\"LayoutUpdated\">", "<method name=\"Event\">"}},
  };
  for (const auto& c : cases) {
    TMessage reply =
        panel.Call(item, c.path, "org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_TRUE(reply) << c.path;
    const char* xml = "";
    dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
    for (const auto& part : c.parts) {
      EXPECT_NE(std::string(xml).find(part), std::string::npos) << c.path << ": " << part;
    }
  }
}

TEST_F(Tray, TheHintIsTheToolTipWholeAndValid) {
  const std::u16string lone = std::u16string(u"Учёт ") + char16_t(0xD800) + u" конец";
  const std::u16string longHint(300, u'я');
  struct Case {
    const char* name;
    std::vector<Arg> args;
    std::string tip;
    bool changes;
  } cases[] = {
      {"a hint", {Arg::Text(u"Учёт: 3 новых документа")}, "Учёт: 3 новых документа", true},
      {"the same again", {Arg::Text(u"Учёт: 3 новых документа")}, "Учёт: 3 новых документа",
       false},
      {"long: nothing cut", {Arg::Text(longHint)}, ToUtf8(longHint), true},
      {"a lone surrogate shows as U+FFFD", {Arg::Text(lone)}, "Учёт \xEF\xBF\xBD конец", true},
      {"empty", {Arg::Text(u"")}, "", true},
      {"the default: a Cyrillic С, no space", {}, "1\u0421:Предприятие", true},
  };
  panel.SignalsWithin(50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host->Call(*object, u"Хинт", c.args).ok);
    const auto signals = panel.SignalsWithin(300);
    EXPECT_EQ(Count(signals, "NewToolTip"), c.changes ? 1u : 0u) << Joined(signals);
    EXPECT_EQ(Count(signals, "NewIcon"), 0u);
    EXPECT_EQ(panel.ToolTip(item), c.tip);
    EXPECT_EQ(panel.Text(item, "Title"), c.tip);
  }
  // The event's data keeps the hint as it was given.
  ASSERT_TRUE(host->Call(*object, u"Хинт", {Arg::Text(lone)}).ok);
  panel.Activate(item, "Activate");
  ASSERT_TRUE(host->WaitForEvent(u"TRAY_ICON_CLICK"));
  EXPECT_EQ(EventsOf(u"TRAY_ICON_CLICK").at(0).data, lone);
}

// ---- Clicks -------------------------------------------------------------------------------------

TEST_F(Tray, OneActivateIsAClickAfterTheDoubleClickTime) {
  ASSERT_TRUE(host->Call(*object, u"Хинт", {Arg::Text(u"Учёт 1C")}).ok);
  const double start = NowMs();
  panel.Activate(item, "Activate");
  ASSERT_TRUE(host->WaitForEvent(u"TRAY_ICON_CLICK"));
  Host::Pump(700);
  const auto clicks = EventsOf(u"TRAY_ICON_CLICK");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].source, u"NOTILKA");
  EXPECT_EQ(clicks[0].data, u"Учёт 1C");
  // The rig has no settings manager: 400 ms.
  EXPECT_GE(clicks[0].timeMs - start, 400 * 0.8);
  EXPECT_LE(clicks[0].timeMs - start, 3000);
  EXPECT_TRUE(EventsOf(u"TRAY_ICON_DBLCLICK").empty());
}

TEST_F(Tray, TwoActivatesAreOneDoubleClickAndNoClick) {
  ASSERT_TRUE(host->Call(*object, u"Хинт", {Arg::Text(u"Двойной")}).ok);
  panel.Activate(item, "Activate");
  panel.Activate(item, "Activate");
  ASSERT_TRUE(host->WaitForEvent(u"TRAY_ICON_DBLCLICK"));
  Host::Pump(700);
  const auto doubles = EventsOf(u"TRAY_ICON_DBLCLICK");
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_EQ(doubles[0].data, u"Двойной");
  EXPECT_TRUE(EventsOf(u"TRAY_ICON_CLICK").empty());
  // A third starts anew: a click.
  panel.Activate(item, "Activate");
  ASSERT_TRUE(host->WaitForEvent(u"TRAY_ICON_CLICK"));
  Host::Pump(600);
  EXPECT_EQ(EventsOf(u"TRAY_ICON_CLICK").size(), 1u);
  EXPECT_EQ(EventsOf(u"TRAY_ICON_DBLCLICK").size(), 1u);
}

TEST_F(Tray, TheSecondaryButtonTheWheelAndTheContextMenuRaiseNothing) {
  panel.Activate(item, "SecondaryActivate");
  panel.Activate(item, "ContextMenu", 100, 200);
  {
    std::string error;
    TMessage reply = panel.Call(item, kItemPath, kItemInterface, "Scroll",
                                [](DBusMessageIter* it) {
                                  dbus_int32_t delta = 120;
                                  const char* orientation = "vertical";
                                  dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &delta);
                                  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING,
                                                                 &orientation);
                                }, &error);
    EXPECT_TRUE(reply) << error;
  }
  Host::Pump(800);
  EXPECT_EQ(TrayEvents(), 0u);
  // The item still answers.
  EXPECT_EQ(panel.Text(item, "Status"), "Active");
}

// ---- The menu -----------------------------------------------------------------------------------

TEST_F(Tray, TheMenuIsTheWindowsMenuEntryForEntry) {
  const TLayoutSeen layout = LayoutNow();
  EXPECT_EQ(layout.root.id, 0);
  EXPECT_EQ(layout.root.label, "submenu");  // children-display
  EXPECT_EQ(layout.Labels(), kStandardMenu);
  std::vector<std::int32_t> ids;
  for (const auto& entry : layout.children) {
    SCOPED_TRACE(entry.label);
    EXPECT_GT(entry.id, 0);
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.visible);
    EXPECT_EQ(entry.toggle, "");
    ids.push_back(entry.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());

  // One entry alone, and the properties asked for only.
  auto one = panel.Layout(item, menu, layout.children.at(3).id, {"label"});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->root.id, layout.children[3].id);
  EXPECT_EQ(one->root.label, "Внешнее событие 1");
  EXPECT_EQ(one->root.keys, std::vector<std::string>{"label"});
  EXPECT_TRUE(one->children.empty());
  EXPECT_FALSE(panel.Layout(item, menu, 0x7FFF0000));

  {
    TMessage reply = panel.Call(item, menu, kMenuInterface, "GetProperty",
                                [&](DBusMessageIter* it) {
                                  dbus_int32_t id = layout.children[1].id;
                                  const char* name = "label";
                                  dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &id);
                                  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
                                });
    ASSERT_TRUE(reply);
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter value = Inside(&it);
    EXPECT_EQ(TextOf(&value), "Спрятать окно 1\u0421");
  }
  {
    // Every entry when no id is asked for: the root and the five.
    TMessage reply = panel.Call(item, menu, kMenuInterface, "GetGroupProperties",
                                [](DBusMessageIter* it) {
                                  DBusMessageIter ids, names;
                                  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "i", &ids);
                                  dbus_message_iter_close_container(it, &ids);
                                  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s",
                                                                   &names);
                                  const char* label = "label";
                                  dbus_message_iter_append_basic(&names, DBUS_TYPE_STRING, &label);
                                  dbus_message_iter_close_container(it, &names);
                                });
    ASSERT_TRUE(reply);
    ASSERT_TRUE(dbus_message_has_signature(reply.get(), "a(ia{sv})"));
    std::vector<std::string> labels;
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter array = Inside(&it);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
      DBusMessageIter fields = Inside(&array);
      dbus_message_iter_next(&fields);
      TEntrySeen entry;
      PropertiesInto(&fields, &entry);
      labels.push_back(entry.label);
      dbus_message_iter_next(&array);
    }
    std::vector<std::string> want = {""};
    want.insert(want.end(), kStandardMenu.begin(), kStandardMenu.end());
    EXPECT_EQ(labels, want);
  }
  {
    TMessage reply = panel.Call(item, menu, kMenuInterface, "AboutToShow",
                                [](DBusMessageIter* it) {
                                  dbus_int32_t id = 0;
                                  dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &id);
                                });
    ASSERT_TRUE(reply);
    dbus_bool_t needed = TRUE;
    dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &needed, DBUS_TYPE_INVALID);
    EXPECT_FALSE(needed);
  }
  EXPECT_EQ(panel.Text(item, "Status"), "Active");
  TMessage version = panel.GetProperty(item, menu, kMenuInterface, "Version");
  ASSERT_TRUE(version);
}

TEST_F(Tray, MenuEventsGiveTheWindowsEvents) {
  const TLayoutSeen layout = LayoutNow();
  ASSERT_EQ(layout.children.size(), 5u);
  struct Case {
    std::size_t entry;
    std::u16string event;  // empty: a window command, no event
  } cases[] = {{3, u"EXT_MESSAGE1_CLICK"}, {4, u"EXT_MESSAGE2_CLICK"}, {1, u""}, {2, u""},
               {0, u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(layout.children[c.entry].label);
    const std::size_t before = host->Events().size();
    EXPECT_EQ(panel.Event(item, menu, layout.children[c.entry].id), "");
    if (!c.event.empty()) {
      ASSERT_TRUE(host->WaitForEvent(c.event));
      Host::Pump(200);
      const auto events = host->Events();
      ASSERT_EQ(events.size(), before + 1);
      EXPECT_EQ(events.back().message, c.event);
      EXPECT_EQ(events.back().source, u"NOTILKA");
      EXPECT_EQ(events.back().data, u"");
    } else {
      Host::Pump(300);
      EXPECT_EQ(host->Events().size(), before);
    }
  }
  // Other events than a click, the root and entries that are not there
  // pick nothing.
  const std::size_t before = host->Events().size();
  EXPECT_EQ(panel.Event(item, menu, layout.children[3].id, "hovered"), "");
  EXPECT_EQ(panel.Event(item, menu, 0), "");
  EXPECT_EQ(panel.Event(item, menu, 0x7FFF0000), DBUS_ERROR_INVALID_ARGS);
  // EventGroup: the known ones are taken, the others told back.
  {
    TMessage reply = panel.Call(item, menu, kMenuInterface, "EventGroup",
                                [&](DBusMessageIter* it) {
      DBusMessageIter array;
      dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(isvu)", &array);
      for (const dbus_int32_t id : {layout.children[4].id, 0x7FFF0001}) {
        DBusMessageIter entry, variant;
        dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &id);
        const char* clicked = "clicked";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &clicked);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "i", &variant);
        dbus_int32_t zero = 0;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &zero);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_uint32_t stamp = 0;
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_UINT32, &stamp);
        dbus_message_iter_close_container(&array, &entry);
      }
      dbus_message_iter_close_container(it, &array);
    });
    ASSERT_TRUE(reply);
    DBusMessageIter it;
    dbus_message_iter_init(reply.get(), &it);
    DBusMessageIter errors = Inside(&it);
    std::vector<std::int32_t> unknown;
    while (dbus_message_iter_get_arg_type(&errors) == DBUS_TYPE_INT32) {
      dbus_int32_t id = 0;
      dbus_message_iter_get_basic(&errors, &id);
      unknown.push_back(id);
      dbus_message_iter_next(&errors);
    }
    EXPECT_EQ(unknown, std::vector<std::int32_t>{0x7FFF0001});
  }
  ASSERT_TRUE(host->WaitForEvent(u"EXT_MESSAGE2_CLICK"));
  Host::Pump(300);
  const auto events = host->Events();
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().message, u"EXT_MESSAGE2_CLICK");
}

// "Спрятать окно 1С" hides the host's main window, "Показать окно 1С" and
// the double click show it, as on Windows: once the main window's commands
// are carried out on this system (the task panel's method says whether).
TEST_F(Tray, TheMenuAndTheDoubleClickActOnTheMainWindow) {
  ASSERT_TRUE(host->WaitForMainWindowManaged());
  if (!host->Call(*object, u"HideFromTaskPanel").ok)
    GTEST_SKIP() << "the main window's commands are not carried out on this system yet";
  const TLayoutSeen layout = LayoutNow();
  ASSERT_EQ(layout.Labels(), kStandardMenu);
  const auto viewable = [&](bool want) {
    return WaitFor([&] { return host->MainWindowNow().viewable == want; });
  };
  ASSERT_TRUE(viewable(true));
  EXPECT_EQ(panel.Event(item, menu, layout.children[1].id), "");
  EXPECT_TRUE(viewable(false));
  EXPECT_EQ(panel.Event(item, menu, layout.children[2].id), "");
  EXPECT_TRUE(viewable(true));
  EXPECT_EQ(panel.Event(item, menu, layout.children[1].id), "");
  EXPECT_TRUE(viewable(false));
  panel.Activate(item, "Activate");
  panel.Activate(item, "Activate");
  ASSERT_TRUE(host->WaitForEvent(u"TRAY_ICON_DBLCLICK"));
  EXPECT_TRUE(viewable(true));
  // Shown again, it stays off the task panel.
  EXPECT_TRUE(WaitFor([&] { return host->MainWindowNow().skipTaskbar; }));
}

// The table of tray events both systems share, driven as the desktop
// drives the item: the panel's Activate and menu Event, the notification
// server's click on the balloon.
TEST_F(Tray, EveryTrayActionGivesTheEventsOfTheSharedTable) {
  using notilka::test::TMainWindowAfter;
  using notilka::test::TTrayAction;
  TNoticeServer notices(getenv("DBUS_SESSION_BUS_ADDRESS"), {"actions", "body"});
  ASSERT_TRUE(notices.Running());
  ASSERT_TRUE(host->WaitForMainWindowManaged());
  const auto viewable = [&](bool want) {
    return Host::PumpUntil([&] { return host->MainWindowNow().viewable == want; }, 3000);
  };
  ASSERT_TRUE(viewable(true));
  for (const auto& c : notilka::test::kTrayEventCases) {
    SCOPED_TRACE(c.name);
    if (c.hint) {
      ASSERT_TRUE(host->Call(*object, u"Хинт", {Arg::Text(c.hint)}).ok);
    }
    const std::size_t before = host->Events().size();
    const std::size_t closes = host->MainWindowNow().closeRequests;
    switch (c.action) {
      case TTrayAction::Click:
        panel.Activate(item, "Activate");
        break;
      case TTrayAction::DoubleClick:
        panel.Activate(item, "Activate");
        panel.Activate(item, "Activate");
        break;
      case TTrayAction::MenuEntry: {
        const TLayoutSeen layout = LayoutNow();
        ASSERT_LT(static_cast<std::size_t>(c.entry), layout.children.size());
        EXPECT_EQ(panel.Event(item, menu, layout.children[c.entry].id), "");
        break;
      }
      case TTrayAction::BalloonClick: {
        ASSERT_TRUE(host->Call(*object, u"Баллун", {Arg::Text(c.balloonText),
                                                    Arg::Text(c.balloonTitle), Arg::Int(1),
                                                    Arg::Int(0)}).ok);
        std::uint32_t id = 0;
        ASSERT_TRUE(Host::PumpUntil([&] {
          for (const auto& call : notices.Notifies()) {
            if (call.summary == ToUtf8(c.balloonTitle) && notices.Shown().count(call.id))
              id = call.id;
          }
          return id != 0;
        }, 3000));
        notices.Invoke(id);
        break;
      }
    }
    if (c.message) {
      EXPECT_TRUE(Host::PumpUntil([&] { return host->Events().size() > before; }, 3000));
    }
    // Long enough for a late click or a stray event.
    Host::Pump(700);
    const auto events = host->Events();
    ASSERT_EQ(events.size(), before + (c.message ? 1 : 0));
    if (c.message) {
      EXPECT_EQ(events.back().source, u"NOTILKA");
      EXPECT_EQ(events.back().message, c.message);
      EXPECT_EQ(events.back().data, c.data);
    }
    switch (c.window) {
      case TMainWindowAfter::AsItWas:
        break;
      case TMainWindowAfter::Shown:
        EXPECT_TRUE(viewable(true));
        break;
      case TMainWindowAfter::Hidden:
        EXPECT_TRUE(viewable(false));
        break;
      case TMainWindowAfter::CloseAsked:
        EXPECT_TRUE(Host::PumpUntil(
            [&] { return host->MainWindowNow().closeRequests == closes + 1; }, 3000));
        Host::Pump(200);
        EXPECT_EQ(host->MainWindowNow().closeRequests, closes + 1);
        EXPECT_TRUE(host->MainWindowNow().exists);
        break;
    }
  }
}

TEST_F(Tray, TheMenuPropertiesChangeTheLayout) {
  const TLayoutSeen first = LayoutNow();
  ASSERT_EQ(first.Labels(), kStandardMenu);
  const std::int32_t extraId = first.children[3].id;
  panel.SignalsWithin(50);
  std::uint32_t revision = first.revision;
  const std::vector<std::string> three(kStandardMenu.begin(), kStandardMenu.begin() + 3);
  struct Case {
    const char16_t* property;
    bool value;
    bool changes;
    std::vector<std::string> labels;
  } cases[] = {
      {u"ПоказыватьДополнительныеПунктыМеню", false, true, three},
      {u"ПоказыватьДополнительныеПунктыМеню", false, false, three},
      {u"ПоказыватьМеню", false, true, {}},
      {u"ПоказыватьДополнительныеПунктыМеню", true, false, {}},  // the root hides them
      {u"ПоказыватьМеню", true, true, kStandardMenu},
      {u"ПоказыватьДополнительныеПунктыМеню", false, true, three},
      {u"ПоказыватьДополнительныеПунктыМеню", true, true, kStandardMenu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.property) + (c.value ? " true" : " false"));
    ASSERT_TRUE(host->SetProp(*object, c.property, Arg::Bool(c.value)));
    const auto signals = panel.SignalsWithin(300);
    std::vector<std::string> updates;
    for (const auto& s : signals) {
      if (s.rfind("LayoutUpdated", 0) == 0) updates.push_back(s);
    }
    if (c.changes) {
      ASSERT_EQ(updates.size(), 1u) << Joined(signals);
      ++revision;
      EXPECT_EQ(updates[0], "LayoutUpdated " + std::to_string(revision) + " 0");
    } else {
      EXPECT_TRUE(updates.empty()) << Joined(signals);
    }
    const TLayoutSeen now = LayoutNow();
    EXPECT_EQ(now.revision, revision);
    EXPECT_EQ(now.Labels(), c.labels);
    if (c.labels.size() == 5) {
      EXPECT_EQ(now.children[3].id, extraId);
    }
  }
  // A hidden entry is no entry: picking it gives nothing.
  ASSERT_TRUE(host->SetProp(*object, u"ПоказыватьДополнительныеПунктыМеню", Arg::Bool(false)));
  EXPECT_EQ(panel.Event(item, menu, extraId), DBUS_ERROR_INVALID_ARGS);
  Host::Pump(300);
  EXPECT_TRUE(EventsOf(u"EXT_MESSAGE1_CLICK").empty());
}

// ---- The watcher goes and comes back ----------------------------------------------------------

TEST_F(Tray, TheItemRegistersAgainWhenTheWatcherComesBack) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::u16string hint = round ? u"Второй раз" : u"После перезапуска";
    ASSERT_TRUE(host->Call(*object, u"Хинт", {Arg::Text(hint)}).ok);
    ASSERT_TRUE(host->SetProp(*object, u"ПоказыватьДополнительныеПунктыМеню",
                              Arg::Bool(round == 1)));
    watcher.reset();
    ASSERT_TRUE(WaitFor([&] { return !panel.HasOwner(kWatcherName); }));
    // Without a watcher the item stays on the bus, waiting.
    EXPECT_TRUE(panel.HasOwner(item));
    watcher.emplace();
    ASSERT_TRUE(watcher->Owned());
    ASSERT_TRUE(watcher->WaitForRegistrations(1));
    EXPECT_EQ(watcher->Registrations().back().service, item);
    EXPECT_EQ(panel.ToolTip(item), ToUtf8(hint));
    EXPECT_EQ(LayoutNow().children.size(), round == 1 ? 5u : 3u);
    // Once.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(watcher->Registrations().size(), 1u);
  }
  // It still works after the restarts.
  panel.Activate(item, "Activate");
  EXPECT_TRUE(host->WaitForEvent(u"TRAY_ICON_CLICK"));
}

class TrayWithoutWatcher : public Tray {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside the Linux rig";
    Load();
  }
};

// With neither a watcher nor an XEmbed tray the methods work, and the item
// waits: a watcher that comes later takes it with what it has now.
TEST_F(TrayWithoutWatcher, AWatcherThatComesLaterTakesTheItem) {
  ASSERT_TRUE(host->Call(*object, u"Хинт", {Arg::Text(u"Ждём панель")}).ok);
  EXPECT_TRUE(host->Call(*object, u"Иконка").ok);
  EXPECT_TRUE(host->SetProp(*object, u"ПоказыватьДополнительныеПунктыМеню", Arg::Bool(false)));
  EXPECT_TRUE(host->Errors().empty());
  watcher.emplace();
  ASSERT_TRUE(watcher->Owned());
  ASSERT_TRUE(watcher->WaitForRegistrations(1));
  item = watcher->Registrations().back().service;
  menu = panel.Text(item, "Menu");
  EXPECT_EQ(panel.ToolTip(item), "Ждём панель");
  EXPECT_EQ(LayoutNow().children.size(), 3u);
}

// ---- A real watcher ---------------------------------------------------------------------------

TEST(TrayRealWatcher, StatusNotifierWatcherTakesTheItem) {
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside the Linux rig";
  if (access("/usr/bin/status-notifier-watcher", X_OK) != 0)
    GTEST_FAIL() << "status-notifier-watcher is missing: run scripts/bootstrap.sh";
  TPanel panel;
  const pid_t watcher = fork();
  if (watcher == 0) {
    execl("/usr/bin/status-notifier-watcher", "status-notifier-watcher",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(watcher, 0);
  const auto end = [&] {
    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
  };
  if (!WaitFor([&] { return panel.HasOwner(kWatcherName); }, 10000ms)) {
    end();
    GTEST_FAIL() << "status-notifier-watcher did not take its name";
  }
  {
    Host host;
    ASSERT_TRUE(host.Load(NOTILKA_ADDIN)) << host.LoadError();
    ASSERT_NE(host.Attach(u"TV8Notilka"), nullptr);
    const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    const auto registered = [&] {
      TMessage reply = panel.GetProperty(kWatcherName, kWatcherPath, kWatcherName,
                                         "RegisteredStatusNotifierItems");
      if (!reply) return std::string();
      DBusMessageIter it;
      dbus_message_iter_init(reply.get(), &it);
      DBusMessageIter value = Inside(&it);
      DBusMessageIter array = Inside(&value);
      std::string all;
      while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
        all += TextOf(&array) + "\n";
        dbus_message_iter_next(&array);
      }
      return all;
    };
    std::string seen;
    EXPECT_TRUE(WaitFor([&] {
      seen = registered();
      return seen.find(service) != std::string::npos;
    }, 5000ms)) << seen;
    EXPECT_TRUE(host.Unload());
    // The watcher sees the item go with the add-in.
    EXPECT_TRUE(WaitFor([&] { return registered().find(service) == std::string::npos; }, 5000ms))
        << registered();
  }
  end();
}

// ---- Unload and leaks ---------------------------------------------------------------------------

TEST_F(Tray, TheUnloadTakesTheItemOffTheBus) {
  const std::string connection = panel.OwnerOf(item);
  ASSERT_FALSE(connection.empty());
  BreachCapture capture;
  ASSERT_TRUE(host->Unload());
  EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
  // Gone by the time the unload returned; the bus may take a moment to say so.
  EXPECT_TRUE(WaitFor([&] { return !panel.HasOwner(item); }, 2000ms));
  EXPECT_TRUE(WaitFor([&] { return !panel.HasOwner(connection); }, 2000ms));
  host.reset();
}

// Names and match rules on the bus do not grow with hints, menus, objects,
// watcher restarts and whole sessions.
TEST_F(Tray, NamesAndMatchesDoNotGrow) {
  const auto round = [&] {
    for (int k = 0; k < 20; ++k) {
      host->Call(*object, u"Хинт", {Arg::Text(u"Подсказка " + FromUtf8(std::to_string(k)))});
      host->SetProp(*object, u"ПоказыватьМеню", Arg::Bool(k % 2 == 0));
      host->SetProp(*object, u"ПоказыватьДополнительныеПунктыМеню", Arg::Bool(k % 3 == 0));
      host->Call(*object, u"Баллун", {Arg::Text(u"Текст"), Arg::Text(u"Заголовок"), Arg::Int(1),
                                      Arg::Int(0)});
    }
    for (int k = 0; k < 5; ++k) {
      Component* another = host->Attach(u"TV8Notilka");
      ASSERT_NE(another, nullptr);
      host->Call(*another, u"Хинт", {Arg::Text(u"Другой")});
      host->Detach(another);
    }
    panel.Activate(item, "Activate");
    panel.Activate(item, "Activate");
    Host::Pump(100);
    (void)LayoutNow();
  };
  round();
  panel.SignalsWithin(100);
  const std::size_t names = panel.Names().size();
  const long matches = panel.MatchRules();
  ASSERT_GE(matches, 0);
  for (int k = 0; k < 3; ++k) round();
  panel.SignalsWithin(100);
  EXPECT_EQ(panel.Names().size(), names) << Joined(panel.Names());
  EXPECT_EQ(panel.MatchRules(), matches);
  // One item only, however many objects.
  std::size_t items = 0;
  for (const auto& n : panel.Names()) items += n.rfind("org.kde.StatusNotifierItem-", 0) == 0;
  EXPECT_EQ(items, 1u);
  EXPECT_EQ(watcher->Registrations().size(), 1u);

  // Whole sessions: back to what the bus had without the add-in.
  BreachCapture capture;
  ASSERT_TRUE(host->Unload());
  host.reset();
  ASSERT_TRUE(WaitFor([&] { return !panel.HasOwner(item); }));
  std::this_thread::sleep_for(100ms);
  const std::size_t bareNames = panel.Names().size();
  const long bareMatches = panel.MatchRules();
  for (int k = 0; k < 3; ++k) {
    Load();
    round();
    ASSERT_TRUE(host->Unload());
    host.reset();
    ASSERT_TRUE(WaitFor([&] { return !panel.HasOwner(item); }));
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(panel.Names().size(), bareNames) << Joined(panel.Names());
  EXPECT_EQ(panel.MatchRules(), bareMatches);
  EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
}

}  // namespace

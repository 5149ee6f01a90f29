// The tray icon on Linux: a StatusNotifierItem with its menu through
// com.canonical.dbusmenu on the worker's bus, registered with the
// org.kde.StatusNotifierWatcher that a panel runs; the XEmbed icon while no
// watcher is there; both waited for while neither is. Balloons are the
// notices of org.freedesktop.Notifications (Notices.h). Loop thread
// throughout.
//
// Every call from the bus or the X connection into the component (a click,
// a menu entry, a balloon's event) runs deferred on the loop, after the
// callback that brought it has returned and its reply has gone: a handler
// may change the menu, show windows or call back into the add-in.
#include "platform/TrayIcon.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/ClickTiming.h"
#include "platform/linux/Bus.h"
#include "platform/linux/Display.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Notices.h"
#include "platform/linux/Pixels.h"
#include "platform/linux/PopupMenu.h"
#include "platform/linux/StatusItemFormats.h"
#include "platform/linux/Utf8.h"
#include "platform/linux/Worker.h"
#include "platform/linux/XEmbedIcon.h"
#include "platform/linux/XSettings.h"

namespace notilka::platform {

namespace {

// The loop's timers of the tray icon (one icon per process: the component
// makes one).
constexpr std::uint32_t kClickDelayTimerId = 0x1001;  // a click held for the double-click time
constexpr std::uint32_t kRegisterRetryTimerId = 0x1002;  // a refused registration tried again

constexpr int kRegisterRetryMs = 2000;
constexpr int kRegisterAttempts = 3;
constexpr int kCallTimeoutMs = 3000;

// The protocol has no size request: the sizes panels draw at most.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48};

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char kIntrospectableInterface[] = "org.freedesktop.DBus.Introspectable";
constexpr char kItemId[] = "notilka";

constexpr char kItemIntrospection[] =
    DBUS_INTROSPECT_1_0_XML_DOCTYPE_DECL_NODE
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewTitle\"/>\n"
    "  <signal name=\"NewIcon\"/>\n"
    "  <signal name=\"NewAttentionIcon\"/>\n"
    "  <signal name=\"NewOverlayIcon\"/>\n"
    "  <signal name=\"NewToolTip\"/>\n"
    "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/></method>\n"
    "  <method name=\"Set\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"value\" type=\"v\" direction=\"in\"/></method>\n"
    "  <signal name=\"PropertiesChanged\"><arg name=\"interface_name\" type=\"s\"/>"
    "<arg name=\"changed_properties\" type=\"a{sv}\"/>"
    "<arg name=\"invalidated_properties\" type=\"as\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/>"
    "</method>\n"
    " </interface>\n"
    "</node>\n";

constexpr char kMenuIntrospection[] =
    DBUS_INTROSPECT_1_0_XML_DOCTYPE_DECL_NODE
    "<node>\n"
    " <interface name=\"com.canonical.dbusmenu\">\n"
    "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
    "  <method name=\"GetLayout\"><arg name=\"parentId\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"recursionDepth\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>"
    "<arg name=\"revision\" type=\"u\" direction=\"out\"/>"
    "<arg name=\"layout\" type=\"(ia{sv}av)\" direction=\"out\"/></method>\n"
    "  <method name=\"GetGroupProperties\"><arg name=\"ids\" type=\"ai\" direction=\"in\"/>"
    "<arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>"
    "<arg name=\"properties\" type=\"a(ia{sv})\" direction=\"out\"/></method>\n"
    "  <method name=\"GetProperty\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"Event\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"eventId\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"data\" type=\"v\" direction=\"in\"/>"
    "<arg name=\"timestamp\" type=\"u\" direction=\"in\"/></method>\n"
    "  <method name=\"EventGroup\"><arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>"
    "<arg name=\"idErrors\" type=\"ai\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShow\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"needUpdate\" type=\"b\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShowGroup\"><arg name=\"ids\" type=\"ai\" direction=\"in\"/>"
    "<arg name=\"updatesNeeded\" type=\"ai\" direction=\"out\"/>"
    "<arg name=\"idErrors\" type=\"ai\" direction=\"out\"/></method>\n"
    "  <signal name=\"ItemsPropertiesUpdated\">"
    "<arg name=\"updatedProps\" type=\"a(ia{sv})\"/>"
    "<arg name=\"removedProps\" type=\"a(ias)\"/></signal>\n"
    "  <signal name=\"LayoutUpdated\"><arg name=\"revision\" type=\"u\"/>"
    "<arg name=\"parent\" type=\"i\"/></signal>\n"
    "  <signal name=\"ItemActivationRequested\"><arg name=\"id\" type=\"i\"/>"
    "<arg name=\"timestamp\" type=\"u\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/>"
    "</method>\n"
    " </interface>\n"
    "</node>\n";

const char* const kItemProperties[] = {
    "Category",          "Id",          "Title",           "Status",
    "WindowId",          "IconName",    "IconPixmap",      "OverlayIconName",
    "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName",
    "ToolTip",           "ItemIsMenu",  "Menu"};

const char* const kMenuProperties[] = {"Version", "TextDirection", "Status", "IconThemePath"};

const char* const kEntryProperties[] = {"label", "enabled", "visible", "toggle-type"};

// ---- Writing messages ----------------------------------------------------------------------

// libdbus reports a failure to append only when it runs out of memory.
void Check(dbus_bool_t ok) {
  if (!ok) throw std::bad_alloc();
}

class TContainer {
 public:
  TContainer(DBusMessageIter* parent, int type, const char* signature) : parent_(parent) {
    Check(dbus_message_iter_open_container(parent, type, signature, &iter_));
  }
  ~TContainer() {
    if (!closed_) dbus_message_iter_abandon_container(parent_, &iter_);
  }
  TContainer(const TContainer&) = delete;
  TContainer& operator=(const TContainer&) = delete;
  DBusMessageIter* operator&() { return &iter_; }
  void Close() {
    closed_ = true;
    Check(dbus_message_iter_close_container(parent_, &iter_));
  }

 private:
  DBusMessageIter* parent_;
  DBusMessageIter iter_{};
  bool closed_ = false;
};

void AppendString(DBusMessageIter* iter, const std::string& text) {
  const char* value = text.c_str();
  Check(dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &value));
}

template <class T>
void AppendBasic(DBusMessageIter* iter, int type, T value) {
  Check(dbus_message_iter_append_basic(iter, type, &value));
}

void AppendVariantString(DBusMessageIter* iter, const std::string& text) {
  TContainer variant(iter, DBUS_TYPE_VARIANT, "s");
  AppendString(&variant, text);
  variant.Close();
}

void AppendVariantBool(DBusMessageIter* iter, bool value) {
  TContainer variant(iter, DBUS_TYPE_VARIANT, "b");
  AppendBasic<dbus_bool_t>(&variant, DBUS_TYPE_BOOLEAN, value ? TRUE : FALSE);
  variant.Close();
}

struct TPixmap {
  int size = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const TPixmap&) const = default;
};

// a(iiay)
void AppendPixmaps(DBusMessageIter* iter, const std::vector<TPixmap>& pixmaps) {
  TContainer array(iter, DBUS_TYPE_ARRAY, "(iiay)");
  for (const TPixmap& pixmap : pixmaps) {
    TContainer entry(&array, DBUS_TYPE_STRUCT, nullptr);
    AppendBasic<dbus_int32_t>(&entry, DBUS_TYPE_INT32, pixmap.size);
    AppendBasic<dbus_int32_t>(&entry, DBUS_TYPE_INT32, pixmap.size);
    TContainer bytes(&entry, DBUS_TYPE_ARRAY, "y");
    const std::uint8_t* data = pixmap.bytes.data();
    Check(dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                               static_cast<int>(pixmap.bytes.size())));
    bytes.Close();
    entry.Close();
  }
  array.Close();
}

// One {sv} entry of a dictionary, the value written by `value`.
template <class F>
void AppendDictEntry(DBusMessageIter* dict, const char* key, F&& value) {
  TContainer entry(dict, DBUS_TYPE_DICT_ENTRY, nullptr);
  AppendString(&entry, key);
  value(&entry);
  entry.Close();
}

bool Reply(TBus& bus, DBusMessage* call, const std::function<void(DBusMessageIter*)>& fill) {
  if (dbus_message_get_no_reply(call)) return true;
  TMessage reply(dbus_message_new_method_return(call));
  if (!reply) throw std::bad_alloc();
  if (fill) {
    DBusMessageIter iter;
    dbus_message_iter_init_append(reply.get(), &iter);
    fill(&iter);
  }
  bus.Send(reply.get());
  return true;
}

bool ReplyError(TBus& bus, DBusMessage* call, const char* name, const char* text) {
  if (dbus_message_get_no_reply(call)) return true;
  TMessage reply(dbus_message_new_error(call, name, text));
  if (!reply) throw std::bad_alloc();
  bus.Send(reply.get());
  return true;
}

bool IsCall(DBusMessage* message, const char* interface, const char* member) {
  return dbus_message_is_method_call(message, interface, member);
}

// A call's arguments of one signature; false (with the bus's error sent)
// when they are not of it.
bool ReadArgs(TBus& bus, DBusMessage* call, const char* signature) {
  if (dbus_message_has_signature(call, signature)) return true;
  ReplyError(bus, call, DBUS_ERROR_INVALID_ARGS, "unexpected arguments");
  return false;
}

std::string TextArg(DBusMessageIter* iter) {
  const char* text = "";
  dbus_message_iter_get_basic(iter, &text);
  return text ? text : "";
}

std::int32_t IntArg(DBusMessageIter* iter) {
  dbus_int32_t value = 0;
  dbus_message_iter_get_basic(iter, &value);
  return value;
}

std::vector<std::string> TextsArg(DBusMessageIter* iter) {
  std::vector<std::string> texts;
  DBusMessageIter array;
  dbus_message_iter_recurse(iter, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
    texts.push_back(TextArg(&array));
    dbus_message_iter_next(&array);
  }
  return texts;
}

std::vector<std::int32_t> IntsArg(DBusMessageIter* iter) {
  std::vector<std::int32_t> ints;
  DBusMessageIter array;
  dbus_message_iter_recurse(iter, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_INT32) {
    ints.push_back(IntArg(&array));
    dbus_message_iter_next(&array);
  }
  return ints;
}

void SendSignal(TBus* bus, const char* path, const char* interface, const char* member,
                const std::function<void(DBusMessageIter*)>& fill = {}) {
  if (!bus || !bus->Connected()) return;
  TMessage signal(dbus_message_new_signal(path, interface, member));
  if (!signal) throw std::bad_alloc();
  if (fill) {
    DBusMessageIter iter;
    dbus_message_iter_init_append(signal.get(), &iter);
    fill(&iter);
  }
  bus->Send(signal.get());
}

}  // namespace

// ---- The icon's presence on the desktop ----------------------------------------------------

struct TTrayIconComponent::TImpl {
  explicit TImpl(TTrayIconComponent* icon) : owner(icon) { Link(); }
  ~TImpl() {
    Release();
    Unlink();
  }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  // ---- The one list of live icons, for RemoveLastTrayIcon: plain pointers,
  // so that nothing of it is destroyed among the static objects.
  static TImpl*& First() {
    static TImpl* first = nullptr;
    return first;
  }
  void Link() {
    next = First();
    if (next) next->previous = this;
    First() = this;
  }
  void Unlink() {
    if (previous) previous->next = next;
    else if (First() == this) First() = next;
    if (next) next->previous = previous;
    previous = next = nullptr;
  }
  TImpl* previous = nullptr;
  TImpl* next = nullptr;

  TTrayIconComponent* owner;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  bool started = false;
  bool released = false;

  // What panels were told last.
  std::string tip;
  std::vector<TPixmap> pixmaps;
  bool active = false;
  std::vector<TDbusMenuEntry> menu;
  std::uint32_t revision = 1;

  // The item on the bus.
  TBus* bus = nullptr;
  std::string serviceName;
  std::unique_ptr<TBusName> name;
  std::unique_ptr<TBusObject> itemObject;
  std::unique_ptr<TBusObject> menuObject;
  std::unique_ptr<TBusMatch> watcherMatch;
  std::unique_ptr<TBusFilter> watcherFilter;
  bool watcherPresent = false;
  bool registering = false;
  bool registered = false;
  int attemptsLeft = kRegisterAttempts;
  std::uint32_t registration = 0;  // the number of the registration last asked for

  std::unique_ptr<TXEmbedIcon> xembed;
  std::unique_ptr<TNoticeClient> notice;
  TClickTiming clicks;

  // ---- Deferred work ----

  // Runs `work` on the loop after the callback now running, unless the icon
  // is released or gone by then.
  void Later(std::function<void()> work) {
    TEventLoop* loop = WorkerLoop();
    if (!loop) return;
    std::weak_ptr<bool> stillAlive = alive;
    loop->Defer([this, stillAlive, work = std::move(work)] {
      if (!stillAlive.lock() || released) return;
      work();
    });
  }

  // ---- State ----

  std::string TipNow() const {
    return owner->showHint_ ? Utf8ForScreen(owner->hint_) : std::string();
  }

  std::vector<TPixmap> PixmapsNow() const {
    std::vector<TPixmap> now;
    for (const int size : kPixmapSizes) {
      const TArgbImage image = IconImageAt(owner->icon_, size);
      // A picture of another size than asked is no pixmap of this size.
      if (image.Width != size || image.Height != size) continue;
      TPixmap pixmap{size, NetworkOrderPixels(image)};
      if (!pixmap.bytes.empty()) now.push_back(std::move(pixmap));
    }
    return now;
  }

  std::vector<TDbusMenuEntry> MenuNow() const {
    std::vector<TDbusMenuEntry> entries;
    if (!owner->PopupMenu) return entries;
    for (const TMenuItem* item : owner->PopupMenu->ShownItems()) {
      entries.push_back({static_cast<std::int32_t>(item->Command()), DbusMenuLabel(item->Caption),
                         item->Enabled});
    }
    return entries;
  }

  const TDbusMenuEntry* Entry(std::int32_t id) const {
    for (const TDbusMenuEntry& entry : menu) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }

  // ---- Start and end ----

  void Start() {
    if (started || released) return;
    started = true;
    tip = TipNow();
    pixmaps = PixmapsNow();
    active = owner->visible_;
    menu = MenuNow();
    bus = WorkerBus();
    if (bus) {
      static unsigned itemCount = 0;
      serviceName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                    std::to_string(++itemCount);
      // The watcher first, so that none that comes now is missed.
      watcherMatch = std::make_unique<TBusMatch>(
          *bus, std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" +
                    DBUS_INTERFACE_DBUS + "',member='NameOwnerChanged',arg0='" + kWatcherName +
                    "'");
      watcherFilter = std::make_unique<TBusFilter>(
          *bus, [this](DBusMessage* message) { return OnBusMessage(message); });
      itemObject = std::make_unique<TBusObject>(
          *bus, kItemPath, [this](DBusMessage* call) { return OnItemCall(call); });
      menuObject = std::make_unique<TBusObject>(
          *bus, kMenuPath, [this](DBusMessage* call) { return OnMenuCall(call); });
      name = std::make_unique<TBusName>(*bus, serviceName);
      // A name another connection holds: the watcher takes our unique name.
      if (!name->Owned()) serviceName = bus->UniqueName();
      watcherPresent = WatcherOwned();
      if (watcherPresent) Register();
    }
    Place();
  }

  void Release() {
    if (released) return;
    released = true;
    TEventLoop* loop = WorkerLoop();
    const bool onLoop = loop && loop->IsLoopThread();
    if (!onLoop) {
      // Off the loop the worker and its bus are gone already (the unload
      // releases every icon on the loop first): what still refers to them
      // is left as it is rather than touched.
      (void)notice.release();
      (void)xembed.release();
      (void)watcherFilter.release();
      (void)watcherMatch.release();
      (void)itemObject.release();
      (void)menuObject.release();
      (void)name.release();
      return;
    }
    loop->StopTimer(kClickDelayTimerId);
    loop->StopTimer(kRegisterRetryTimerId);
    clicks.Reset();
    // Our popup shows this icon's menu, which goes with the unload.
    if (PopupMenuOpen()) ClosePopupMenu();
    notice.reset();
    xembed.reset();
    watcherFilter.reset();
    watcherMatch.reset();
    itemObject.reset();
    menuObject.reset();
    name.reset();
    registered = registering = watcherPresent = false;
  }

  // ---- The watcher ----

  bool WatcherOwned() {
    TMessage call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                               DBUS_INTERFACE_DBUS, "NameHasOwner"));
    if (!call) return false;
    const char* watcher = kWatcherName;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &watcher, DBUS_TYPE_INVALID))
      return false;
    TMessage reply = bus->Call(call.get(), kCallTimeoutMs);
    dbus_bool_t has = FALSE;
    return reply &&
           dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &has,
                                 DBUS_TYPE_INVALID) &&
           has;
  }

  void Register() {
    if (released || !bus || !watcherPresent) return;
    TMessage call(dbus_message_new_method_call(kWatcherName, kWatcherPath, kWatcherName,
                                               "RegisterStatusNotifierItem"));
    if (!call) return;
    const char* service = serviceName.c_str();
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID))
      return;
    const std::uint32_t number = ++registration;
    std::weak_ptr<bool> stillAlive = alive;
    registering = bus->CallLater(call.get(), kCallTimeoutMs,
                                 [this, stillAlive, number](DBusMessage* reply) {
      if (!stillAlive.lock() || released || number != registration) return;
      registering = false;
      registered = reply != nullptr;
      if (!registered) RetryLater();
      Place();
    });
    if (!registering) RetryLater();
  }

  void RetryLater() {
    TEventLoop* loop = WorkerLoop();
    if (!loop || !watcherPresent || attemptsLeft <= 0) return;
    --attemptsLeft;
    std::weak_ptr<bool> stillAlive = alive;
    loop->StartTimer(kRegisterRetryTimerId, kRegisterRetryMs, false, [this, stillAlive] {
      if (!stillAlive.lock() || released || registered || registering) return;
      Register();
    });
  }

  bool OnBusMessage(DBusMessage* message) {
    if (released || !dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") ||
        !dbus_message_has_sender(message, DBUS_SERVICE_DBUS))
      return false;
    const char* changed = nullptr;
    const char* from = nullptr;
    const char* to = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &changed, DBUS_TYPE_STRING,
                               &from, DBUS_TYPE_STRING, &to, DBUS_TYPE_INVALID) ||
        std::strcmp(changed, kWatcherName) != 0)
      return false;
    // Others may watch the bus's signals too.
    Later([this, present = *to != '\0'] { WatcherChanged(present); });
    return false;
  }

  void WatcherChanged(bool present) {
    watcherPresent = present;
    registered = registering = false;
    ++registration;  // a reply still awaited is from the watcher before
    attemptsLeft = kRegisterAttempts;
    if (TEventLoop* loop = WorkerLoop()) loop->StopTimer(kRegisterRetryTimerId);
    if (present) Register();
    Place();
  }

  // ---- The XEmbed icon, while no watcher shows the item ----

  void Place() {
    if (released) return;
    const bool wanted = owner->visible_ && !registered && !registering;
    if (!wanted) {
      if (xembed && xembed->Docked()) xembed->Undock();
      return;
    }
    if (!xembed) {
      std::weak_ptr<bool> stillAlive = alive;
      TXEmbedIcon::THandlers handlers;
      handlers.Appeared = [this] { Later([this] { Place(); }); };
      handlers.LeftPress = [this](int, int) { Later([this] { Input(TClickInput::Press); }); };
      handlers.LeftRelease = [this](int, int) { Later([this] { Input(TClickInput::Release); }); };
      handlers.RightPress = [this](int x, int y) { Later([this, x, y] { OpenMenu(x, y); }); };
      xembed = std::make_unique<TXEmbedIcon>(std::move(handlers));
    }
    // No tray: the icon waits for one (Appeared) or for a watcher.
    if (!xembed->Docked()) xembed->Dock(owner->icon_);
  }

  // ---- Clicks and the menu ----

  void Input(TClickInput input) {
    TEventLoop* loop = WorkerLoop();
    if (!loop) return;
    const TClickSteps steps =
        clicks.Step(input, {owner->Enabled, static_cast<bool>(owner->OnDblClick)});
    if (steps.stopDelay) loop->StopTimer(kClickDelayTimerId);
    if (steps.startDelay) {
      std::weak_ptr<bool> stillAlive = alive;
      const int delay = DoubleClickTimeMs(WorkerDisplay());
      loop->StartTimer(kClickDelayTimerId, static_cast<std::uint32_t>(delay), false,
                       [this, stillAlive] {
                         if (stillAlive.lock() && !released) Input(TClickInput::DelayEnded);
                       });
    }
    if (steps.click) {
      TNotifyEvent handler = owner->OnClick;
      if (handler) handler(owner);
    }
    if (steps.doubleClick) {
      TNotifyEvent handler = owner->OnDblClick;
      if (handler) handler(owner);
    }
  }

  void OpenMenu(int x, int y) {
    if (!owner->Enabled) return;
    TPopupMenu* popup = owner->PopupMenu;
    if (!popup || popup->ShownItems().empty()) return;
    popup->Popup(x, y,
                 owner->ownerControl_ ? owner->ownerControl_->Window() : TWindowRef());
  }

  // A menu entry picked on the panel: only one shown now, and enabled, as
  // the popup picks.
  void PickEntry(std::int32_t id) {
    TPopupMenu* popup = owner->PopupMenu;
    if (!popup || id <= 0) return;
    for (const TMenuItem* item : popup->ShownItems()) {
      if (static_cast<std::int32_t>(item->Command()) == id && item->Enabled) {
        popup->Pick(item->Command());  // may change or destroy the menu
        return;
      }
    }
  }

  // ---- Telling the panels ----

  void Sync(bool picture) {
    if (!started || released) return;
    const std::string tipNow = TipNow();
    if (tipNow != tip) {
      tip = tipNow;
      SendSignal(bus, kItemPath, kItemInterface, "NewTitle");
      SendSignal(bus, kItemPath, kItemInterface, "NewToolTip");
    }
    if (picture) {
      std::vector<TPixmap> now = PixmapsNow();
      if (now != pixmaps) {
        pixmaps = std::move(now);
        SendSignal(bus, kItemPath, kItemInterface, "NewIcon");
      }
      if (xembed && xembed->Docked()) xembed->Dock(owner->icon_);
    }
    if (active != owner->visible_) {
      active = owner->visible_;
      const std::string status = StatusText();
      SendSignal(bus, kItemPath, kItemInterface, "NewStatus",
                 [&](DBusMessageIter* iter) { AppendString(iter, status); });
    }
    SyncMenu();
    Place();
  }

  void SyncMenu() {
    std::vector<TDbusMenuEntry> now = MenuNow();
    if (now == menu) return;
    menu = std::move(now);
    ++revision;
    const std::uint32_t number = revision;
    SendSignal(bus, kMenuPath, kMenuInterface, "LayoutUpdated", [number](DBusMessageIter* iter) {
      AppendBasic<dbus_uint32_t>(iter, DBUS_TYPE_UINT32, number);
      AppendBasic<dbus_int32_t>(iter, DBUS_TYPE_INT32, 0);
    });
  }

  std::string StatusText() const { return active ? "Active" : "Passive"; }

  // ---- The item's object ----

  bool AppendItemProperty(DBusMessageIter* iter, const std::string& property) {
    if (property == "Category") {
      AppendVariantString(iter, "ApplicationStatus");
    } else if (property == "Id") {
      AppendVariantString(iter, kItemId);
    } else if (property == "Title") {
      AppendVariantString(iter, tip);
    } else if (property == "Status") {
      AppendVariantString(iter, StatusText());
    } else if (property == "WindowId") {
      TContainer variant(iter, DBUS_TYPE_VARIANT, "i");
      AppendBasic<dbus_int32_t>(&variant, DBUS_TYPE_INT32, 0);
      variant.Close();
    } else if (property == "IconName" || property == "OverlayIconName" ||
               property == "AttentionIconName" || property == "AttentionMovieName") {
      AppendVariantString(iter, "");
    } else if (property == "IconPixmap") {
      TContainer variant(iter, DBUS_TYPE_VARIANT, "a(iiay)");
      AppendPixmaps(&variant, pixmaps);
      variant.Close();
    } else if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") {
      TContainer variant(iter, DBUS_TYPE_VARIANT, "a(iiay)");
      AppendPixmaps(&variant, {});
      variant.Close();
    } else if (property == "ToolTip") {
      TContainer variant(iter, DBUS_TYPE_VARIANT, "(sa(iiay)ss)");
      TContainer tooltip(&variant, DBUS_TYPE_STRUCT, nullptr);
      AppendString(&tooltip, "");
      AppendPixmaps(&tooltip, {});
      AppendString(&tooltip, tip);
      AppendString(&tooltip, "");
      tooltip.Close();
      variant.Close();
    } else if (property == "ItemIsMenu") {
      AppendVariantBool(iter, false);
    } else if (property == "Menu") {
      TContainer variant(iter, DBUS_TYPE_VARIANT, "o");
      const char* path = kMenuPath;
      Check(dbus_message_iter_append_basic(&variant, DBUS_TYPE_OBJECT_PATH, &path));
      variant.Close();
    } else {
      return false;
    }
    return true;
  }

  bool AppendMenuProperty(DBusMessageIter* iter, const std::string& property) {
    if (property == "Version") {
      TContainer variant(iter, DBUS_TYPE_VARIANT, "u");
      AppendBasic<dbus_uint32_t>(&variant, DBUS_TYPE_UINT32, 3);
      variant.Close();
    } else if (property == "TextDirection") {
      AppendVariantString(iter, "ltr");
    } else if (property == "Status") {
      AppendVariantString(iter, "normal");
    } else if (property == "IconThemePath") {
      TContainer variant(iter, DBUS_TYPE_VARIANT, "as");
      TContainer array(&variant, DBUS_TYPE_ARRAY, "s");
      array.Close();
      variant.Close();
    } else {
      return false;
    }
    return true;
  }

  using TPropertyWriter = bool (TImpl::*)(DBusMessageIter*, const std::string&);

  // Get, GetAll and Set of org.freedesktop.DBus.Properties on one object.
  bool OnProperties(DBusMessage* call, const char* interface, const char* const* names,
                    std::size_t count, TPropertyWriter write) {
    if (IsCall(call, kPropertiesInterface, "Get")) {
      if (!ReadArgs(*bus, call, "ss")) return true;
      DBusMessageIter args;
      dbus_message_iter_init(call, &args);
      const std::string asked = TextArg(&args);
      dbus_message_iter_next(&args);
      const std::string property = TextArg(&args);
      if (!asked.empty() && asked != interface)
        return ReplyError(*bus, call, DBUS_ERROR_UNKNOWN_INTERFACE, "no such interface");
      const bool known = std::any_of(names, names + count,
                                     [&](const char* n) { return property == n; });
      if (!known) return ReplyError(*bus, call, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
      return Reply(*bus, call, [&](DBusMessageIter* iter) { (this->*write)(iter, property); });
    }
    if (IsCall(call, kPropertiesInterface, "GetAll")) {
      if (!ReadArgs(*bus, call, "s")) return true;
      DBusMessageIter args;
      dbus_message_iter_init(call, &args);
      const std::string asked = TextArg(&args);
      const bool ours = asked.empty() || asked == interface;
      return Reply(*bus, call, [&](DBusMessageIter* iter) {
        TContainer dict(iter, DBUS_TYPE_ARRAY, "{sv}");
        if (ours) {
          for (std::size_t k = 0; k < count; ++k) {
            AppendDictEntry(&dict, names[k],
                            [&](DBusMessageIter* entry) { (this->*write)(entry, names[k]); });
          }
        }
        dict.Close();
      });
    }
    if (IsCall(call, kPropertiesInterface, "Set"))
      return ReplyError(*bus, call, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only property");
    return false;
  }

  bool OnItemCall(DBusMessage* call) {
    if (released || !bus) return false;
    if (IsCall(call, kIntrospectableInterface, "Introspect")) {
      return Reply(*bus, call, [](DBusMessageIter* iter) { AppendString(iter, kItemIntrospection); });
    }
    if (dbus_message_has_interface(call, kPropertiesInterface)) {
      return OnProperties(call, kItemInterface, kItemProperties, std::size(kItemProperties),
                          &TImpl::AppendItemProperty);
    }
    const char* member = dbus_message_get_member(call);
    const char* interface = dbus_message_get_interface(call);
    if (!member || (interface && std::strcmp(interface, kItemInterface) != 0)) return false;
    const std::string method = member;
    if (method == "Activate" || method == "SecondaryActivate" || method == "ContextMenu") {
      if (!ReadArgs(*bus, call, "ii")) return true;
      DBusMessageIter args;
      dbus_message_iter_init(call, &args);
      const int x = IntArg(&args);
      dbus_message_iter_next(&args);
      const int y = IntArg(&args);
      Reply(*bus, call, {});
      // The protocol's Activate is one click of the primary button.
      if (method == "Activate") {
        Later([this] {
          Input(TClickInput::Press);
          Input(TClickInput::Release);
        });
      } else if (method == "ContextMenu") {
        Later([this, x, y] { OpenMenu(x, y); });
      }
      return true;
    }
    if (method == "Scroll") {
      if (!ReadArgs(*bus, call, "is")) return true;
      return Reply(*bus, call, {});
    }
    return false;
  }

  // ---- The menu's object ----

  bool AppendEntryProperty(DBusMessageIter* iter, const TDbusMenuEntry& entry,
                           const std::string& property) {
    if (property == "label") {
      AppendVariantString(iter, entry.label);
    } else if (property == "enabled") {
      AppendVariantBool(iter, entry.enabled);
    } else if (property == "visible") {
      AppendVariantBool(iter, true);
    } else if (property == "toggle-type") {
      AppendVariantString(iter, "");  // none
    } else {
      return false;
    }
    return true;
  }

  static bool Wanted(const std::vector<std::string>& names, const char* property) {
    return names.empty() || std::find(names.begin(), names.end(), property) != names.end();
  }

  // a{sv} of one entry (id 0: the root).
  void AppendEntryProperties(DBusMessageIter* iter, std::int32_t id,
                             const std::vector<std::string>& names) {
    TContainer dict(iter, DBUS_TYPE_ARRAY, "{sv}");
    if (id == 0) {
      if (Wanted(names, "children-display")) {
        AppendDictEntry(&dict, "children-display",
                        [](DBusMessageIter* value) { AppendVariantString(value, "submenu"); });
      }
    } else if (const TDbusMenuEntry* entry = Entry(id)) {
      for (const char* property : kEntryProperties) {
        if (!Wanted(names, property)) continue;
        AppendDictEntry(&dict, property, [&](DBusMessageIter* value) {
          AppendEntryProperty(value, *entry, property);
        });
      }
    }
    dict.Close();
  }

  // (ia{sv}av)
  void AppendLayout(DBusMessageIter* iter, std::int32_t id, std::int32_t depth,
                    const std::vector<std::string>& names) {
    TContainer node(iter, DBUS_TYPE_STRUCT, nullptr);
    AppendBasic<dbus_int32_t>(&node, DBUS_TYPE_INT32, id);
    AppendEntryProperties(&node, id, names);
    TContainer children(&node, DBUS_TYPE_ARRAY, "v");
    if (id == 0 && depth != 0) {
      for (const TDbusMenuEntry& entry : menu) {
        TContainer child(&children, DBUS_TYPE_VARIANT, "(ia{sv}av)");
        AppendLayout(&child, entry.id, depth - 1, names);
        child.Close();
      }
    }
    children.Close();
    node.Close();
  }

  bool Known(std::int32_t id) const { return id == 0 || Entry(id) != nullptr; }

  void MenuEvent(std::int32_t id, const std::string& event) {
    if (event != "clicked" || id == 0) return;
    Later([this, id] { PickEntry(id); });
  }

  bool OnMenuCall(DBusMessage* call) {
    if (released || !bus) return false;
    if (IsCall(call, kIntrospectableInterface, "Introspect")) {
      return Reply(*bus, call, [](DBusMessageIter* iter) { AppendString(iter, kMenuIntrospection); });
    }
    if (dbus_message_has_interface(call, kPropertiesInterface)) {
      return OnProperties(call, kMenuInterface, kMenuProperties, std::size(kMenuProperties),
                          &TImpl::AppendMenuProperty);
    }
    const char* member = dbus_message_get_member(call);
    const char* interface = dbus_message_get_interface(call);
    if (!member || (interface && std::strcmp(interface, kMenuInterface) != 0)) return false;
    const std::string method = member;
    // The layout served is the menu as it is now; a change found here is
    // announced to every panel as a refresh would.
    SyncMenu();
    DBusMessageIter args;
    dbus_message_iter_init(call, &args);
    if (method == "GetLayout") {
      if (!ReadArgs(*bus, call, "iias")) return true;
      const std::int32_t parent = IntArg(&args);
      dbus_message_iter_next(&args);
      const std::int32_t depth = IntArg(&args);
      dbus_message_iter_next(&args);
      const std::vector<std::string> names = TextsArg(&args);
      if (!Known(parent)) return ReplyError(*bus, call, DBUS_ERROR_INVALID_ARGS, "no such entry");
      return Reply(*bus, call, [&](DBusMessageIter* iter) {
        AppendBasic<dbus_uint32_t>(iter, DBUS_TYPE_UINT32, revision);
        AppendLayout(iter, parent, depth, names);
      });
    }
    if (method == "GetGroupProperties") {
      if (!ReadArgs(*bus, call, "aias")) return true;
      std::vector<std::int32_t> ids = IntsArg(&args);
      dbus_message_iter_next(&args);
      const std::vector<std::string> names = TextsArg(&args);
      if (ids.empty()) {
        ids.push_back(0);
        for (const TDbusMenuEntry& entry : menu) ids.push_back(entry.id);
      }
      return Reply(*bus, call, [&](DBusMessageIter* iter) {
        TContainer array(iter, DBUS_TYPE_ARRAY, "(ia{sv})");
        for (const std::int32_t id : ids) {
          if (!Known(id)) continue;
          TContainer entry(&array, DBUS_TYPE_STRUCT, nullptr);
          AppendBasic<dbus_int32_t>(&entry, DBUS_TYPE_INT32, id);
          AppendEntryProperties(&entry, id, names);
          entry.Close();
        }
        array.Close();
      });
    }
    if (method == "GetProperty") {
      if (!ReadArgs(*bus, call, "is")) return true;
      const std::int32_t id = IntArg(&args);
      dbus_message_iter_next(&args);
      const std::string property = TextArg(&args);
      const TDbusMenuEntry* entry = Entry(id);
      const bool known =
          entry ? std::any_of(std::begin(kEntryProperties), std::end(kEntryProperties),
                              [&](const char* n) { return property == n; })
                : (id == 0 && property == "children-display");
      if (!known) return ReplyError(*bus, call, DBUS_ERROR_INVALID_ARGS, "no such property");
      return Reply(*bus, call, [&](DBusMessageIter* iter) {
        if (entry) AppendEntryProperty(iter, *entry, property);
        else AppendVariantString(iter, "submenu");
      });
    }
    if (method == "Event") {
      if (!ReadArgs(*bus, call, "isvu")) return true;
      const std::int32_t id = IntArg(&args);
      dbus_message_iter_next(&args);
      const std::string event = TextArg(&args);
      if (!Known(id)) return ReplyError(*bus, call, DBUS_ERROR_INVALID_ARGS, "no such entry");
      Reply(*bus, call, {});
      MenuEvent(id, event);
      return true;
    }
    if (method == "EventGroup") {
      if (!ReadArgs(*bus, call, "a(isvu)")) return true;
      std::vector<std::int32_t> unknown;
      std::vector<std::pair<std::int32_t, std::string>> events;
      DBusMessageIter array;
      dbus_message_iter_recurse(&args, &array);
      while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter fields;
        dbus_message_iter_recurse(&array, &fields);
        const std::int32_t id = IntArg(&fields);
        dbus_message_iter_next(&fields);
        const std::string event = TextArg(&fields);
        if (Known(id)) events.emplace_back(id, event);
        else unknown.push_back(id);
        dbus_message_iter_next(&array);
      }
      Reply(*bus, call, [&](DBusMessageIter* iter) {
        TContainer errors(iter, DBUS_TYPE_ARRAY, "i");
        for (const std::int32_t id : unknown) AppendBasic<dbus_int32_t>(&errors, DBUS_TYPE_INT32, id);
        errors.Close();
      });
      for (const auto& [id, event] : events) MenuEvent(id, event);
      return true;
    }
    if (method == "AboutToShow") {
      if (!ReadArgs(*bus, call, "i")) return true;
      return Reply(*bus, call, [](DBusMessageIter* iter) {
        AppendBasic<dbus_bool_t>(iter, DBUS_TYPE_BOOLEAN, FALSE);
      });
    }
    if (method == "AboutToShowGroup") {
      if (!ReadArgs(*bus, call, "ai")) return true;
      const std::vector<std::int32_t> ids = IntsArg(&args);
      return Reply(*bus, call, [&](DBusMessageIter* iter) {
        TContainer updates(iter, DBUS_TYPE_ARRAY, "i");
        updates.Close();
        TContainer errors(iter, DBUS_TYPE_ARRAY, "i");
        for (const std::int32_t id : ids) {
          if (!Known(id)) AppendBasic<dbus_int32_t>(&errors, DBUS_TYPE_INT32, id);
        }
        errors.Close();
      });
    }
    return false;
  }

  // ---- Balloons ----

  TNoticeClient& Notice() {
    if (!notice) {
      TNoticeClient::THandlers handlers;
      handlers.Expired = [this] {
        Later([this] {
          TNotifyEvent handler = owner->OnBalloonHintTimeout;
          if (handler) handler(owner);
        });
      };
      handlers.Clicked = [this] {
        Later([this] {
          TNotifyEvent handler = owner->OnBalloonHintClick;
          if (handler) handler(owner);
        });
      };
      notice = std::make_unique<TNoticeClient>(std::move(handlers));
    }
    return *notice;
  }
};

const TTrayIconComponent::TImpl& TrayIconImpl(const TTrayIconComponent& icon) {
  return *icon.impl_;
}

TTrayIconComponent::TTrayIconComponent(TWinControl* owner)
    : TComponent(owner), ownerControl_(owner), impl_(std::make_unique<TImpl>(this)) {}

TTrayIconComponent::~TTrayIconComponent() { impl_.reset(); }

void TTrayIconComponent::SetHint(const std::u16string& hint) {
  hint_ = hint;
  impl_->Sync(false);
}

void TTrayIconComponent::SetShowHint(bool show) {
  showHint_ = show;
  impl_->Sync(false);
}

void TTrayIconComponent::SetIcon(const TIcon& icon) {
  icon_.Assign(icon);
  impl_->Sync(true);
}

bool TTrayIconComponent::LoadIconFromFile(const std::u16string& path) {
  if (!icon_.LoadFromFile(path, IconSize())) return false;
  impl_->Sync(true);
  return true;
}

// The size StatusNotifierItem hosts ask for most; the item carries the
// picture at every size of kPixmapSizes from the icon's own images.
int TTrayIconComponent::IconSize() { return 22; }

void TTrayIconComponent::SetIconVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) impl_->Start();
  impl_->Sync(false);
}

void TTrayIconComponent::Refresh() { impl_->Sync(true); }

// The balloon lasts until it is closed: the component's period closes it
// (the shell's timeout is Windows' own).
bool TTrayIconComponent::ShowBalloonHint(const std::u16string& title, const std::u16string& text,
                                         TBalloonKind kind, std::uint32_t) {
  if (impl_->released) return false;
  return impl_->Notice().Show(title, text, kind);
}

void TTrayIconComponent::HideBalloonHint() {
  if (impl_->notice) impl_->notice->Close();
}

// Every icon leaves the bus and the tray: its item, names, matches and
// notice go while the worker and its bus still run, before the menus and the
// object's code go.
void RemoveLastTrayIcon() {
  for (TTrayIconComponent::TImpl* icon = TTrayIconComponent::TImpl::First(); icon;
       icon = icon->next) {
    icon->Release();
  }
}

}  // namespace notilka::platform

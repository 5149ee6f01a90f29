#include "platform/win32/WindowObject.h"

#include <optional>
#include <set>
#include <string>

#include "platform/ClassLibrary.h"
#include "platform/Guard.h"

namespace notilka::platform {

// ---- Windows ------------------------------------------------------------------

HINSTANCE CodeModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CodeModule), &module);
  return module;
}

namespace {
std::set<std::wstring>& RegisteredClasses() {
  static std::set<std::wstring> classes;
  return classes;
}
}  // namespace

void UnregisterObjectClasses() {
  for (const auto& name : RegisteredClasses()) UnregisterClassW(name.c_str(), CodeModule());
  RegisteredClasses().clear();
}

TWindowObject::~TWindowObject() {
  Detach();
  window_.reset();
}

void TWindowObject::Detach() noexcept {
  if (HWND w = window_.get()) SetWindowLongPtrW(w, GWLP_USERDATA, 0);
  alive_.reset();
}

void TWindowObject::CreateHandle(const wchar_t* className, DWORD style, DWORD exStyle,
                                 HWND parent, int x, int y, int width, int height,
                                 UINT classStyle) {
  if (!RegisteredClasses().count(className)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = &TWindowObject::Trampoline;
    wc.hInstance = CodeModule();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      throw EOutOfResources("window class refused");
    }
    RegisteredClasses().insert(className);
  }
  HWND w = CreateWindowExW(exStyle, className, L"", style, x, y, width, height, parent, nullptr,
                           CodeModule(), this);
  if (!w) {
    const DWORD error = GetLastError();
    throw EOutOfResources("window refused", error);
  }
}

LRESULT TWindowObject::HandleMessage(UINT message, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(window_.get(), message, wp, lp);
}

LRESULT CALLBACK TWindowObject::Trampoline(HWND window, UINT message, WPARAM wp,
                                           LPARAM lp) noexcept {
  // Nothing unwinds through the system's frames: a failure answers as the
  // default procedure would.
  const std::optional<LRESULT> handled = Guarded(
      "window procedure", std::optional<LRESULT>(), [&]() -> std::optional<LRESULT> {
        if (message == WM_NCCREATE) {
          auto* self =
              static_cast<TWindowObject*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
          SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
          self->window_.reset(window);
        }
        auto* self = reinterpret_cast<TWindowObject*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_NCDESTROY) {
          SetWindowLongPtrW(window, GWLP_USERDATA, 0);
          const LRESULT result = DefWindowProcW(window, message, wp, lp);
          if (self) {
            self->window_.release();
            self->OnFinalMessage();
          }
          return result;
        }
        if (self) return self->HandleMessage(message, wp, lp);
        return std::nullopt;
      });
  return handled ? *handled : DefWindowProcW(window, message, wp, lp);
}

}  // namespace notilka::platform

// The desktop alert window on X11: the form of AlertWindow.h as an
// override-redirect window on the worker's X connection, drawn with cairo and
// pango into an image of the window's size that goes to the window with
// PutImage (no server pixmap). What the Linux tests look at besides.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>

#include "platform/AlertWindow.h"
#include "platform/linux/Pixels.h"

namespace notilka::platform {

// The picture's pixels, for the windows that draw them; they stay the
// picture's. The picture reader's (PictureReader.h, Pictures.cpp): until it
// is linked in, a default here gives every picture as empty, and the alert
// keeps the picture's size and draws no pixels.
const TArgbImage& PictureImage(const TPicture& picture);

// The X window of a form made by CreateDesktopAlertForm; 0 for none.
xcb_window_t AlertWindowOf(const TDesktopAlertForm* form);

// The forms that exist now, and the X windows they hold; for leak checks.
std::size_t LiveAlertForms();
std::size_t LiveAlertWindows();

}  // namespace notilka::platform

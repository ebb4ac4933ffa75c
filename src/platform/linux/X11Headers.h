#pragma once

// The one way into Xlib for every source of ours (the build refuses any other include of <X11/...>).
//
// Xlib's headers define plain words as macros: Status and Bool as int, None, True, False, Success, and
// event names Qt uses for its own (KeyPress, FocusIn, Expose, ...). Left defined, they would rewrite
// every line read after them, which in a unity batch includes the next sources: QEvent::KeyPress no
// longer compiles and, worse, a declaration of our own `Status` silently becomes `int`. So this header
// includes every X11 header we use, keeps what we use of those macros as typed names in talvora::x11,
// and removes the macros. The functions and types Xlib declares are untouched (a macro is only text);
// the names that carry an X11 prefix or are clearly X11's own (ShiftMask, XK_a, CurrentTime,
// PropModeReplace, ...) stay as macros. Xlib's types stay global: inside namespace talvora, its window is
// ::Window (talvora::Window is the application's own, and an earlier source of a batch may declare it).

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>
#include <X11/keysym.h>

namespace talvora::x11 {

inline constexpr Bool kTrue = True;
inline constexpr Bool kFalse = False;
// No resource (window, atom, pixmap, ...).
inline constexpr XID kNone = None;
// The result of the calls that report an X error code.
inline constexpr int kSuccess = Success;
// Event types.
inline constexpr int kKeyPress = KeyPress;
inline constexpr int kKeyRelease = KeyRelease;
inline constexpr int kFocusIn = FocusIn;
inline constexpr int kFocusOut = FocusOut;

} // namespace talvora::x11

// The macros removed: every one whose name is a plain word, and every one whose name Qt, the standard
// library, the other libraries we use or our own code use for something else. Macros that expand to one
// of them would no longer compile, so they go too.
#undef Status
#undef Bool
#undef None
#undef True
#undef False
#undef Success
#undef Above
#undef Below
#undef Always
#undef Absolute
#undef Relative
#undef Complex
#undef Convex
#undef Nonconvex
#undef Opposite
#undef Unsorted
#undef COUNT
#undef CREATE
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef FontChange
#undef CursorShape
#undef NoValue
#undef SelectionRequest
#undef RevertToNone
#undef XIOwnerEvents
#undef XINoOwnerEvents

namespace talvora::x11 {

using Bool = int; // Xlib's Bool

} // namespace talvora::x11

#pragma once
// The status window: one line of progress in a stay-on-top window that the user cannot close, for
// waits that block the main thread (the restart countdown of a synchronisation run). The window
// is controllers/forms/fdsp.h, installed as the back end; without one the calls only keep their
// state.
#include <QString>

namespace tav {

class IStatusWindowBackend {
public:
    virtual ~IStatusWindowBackend() = default;
    virtual void open() = 0;                       // create and show, empty caption and text
    virtual void setText(const QString& text) = 0; // show the text, repaint, process pending events
    virtual void close() = 0;                      // allow closing, close and free
};
void SetStatusWindowBackend(IStatusWindowBackend* backend); // not owned; nullptr: none

// An open window is closed first.
void ShowStatusWindow();
// When the window is open: the translated text.
void SetStatusText(const QString& text);
void CloseStatusWindow();
bool StatusWindowOpen();

// Shows the status window while the object lives, so a wait closes it on every way out.
class TStatusWindowScope {
public:
    TStatusWindowScope() { ShowStatusWindow(); }
    ~TStatusWindowScope() { CloseStatusWindow(); }
    TStatusWindowScope(const TStatusWindowScope&) = delete;
    TStatusWindowScope& operator=(const TStatusWindowScope&) = delete;
};

} // namespace tav

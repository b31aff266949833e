#pragma once
// Transfer progress: the abstract sink the device API reports to, the standard sink with its
// window, and the variant used while the protocol status is polled.
//
// The window itself lives in the forms library (controllers/forms/fapiinfo.h); this library
// reaches it through IApiInfoWindow, made by a factory the program installs. Without a factory
// the standard sink runs headless: texts are kept, nothing is shown, nothing is cancelled.
#include <QString>
#include <functional>
#include <memory>

namespace tav {

class Tapiinfo {
public:
    Tapiinfo();
    virtual ~Tapiinfo() = default;
    Tapiinfo(const Tapiinfo&) = delete;
    Tapiinfo& operator=(const Tapiinfo&) = delete;

    virtual void ShowText(const QString& text) = 0;
    // True: go on; false: the user cancelled.
    virtual bool Progress(int position) = 0;
    virtual void Start(int total, quint8 direction); // direction 0 read, 1 write
    virtual void Finish();
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The tick of a running transfer: let the window process pending messages.
    virtual void Tick() {}

    int Total() const { return m_total; }
    quint8 Direction() const { return m_direction; }
    bool Active() const { return m_active; }

protected:
    int m_total = 0;
    quint8 m_direction = 0;
    bool m_active = false;
};

// What the standard sink needs of its window.
class IApiInfoWindow {
public:
    virtual ~IApiInfoWindow() = default;
    virtual void SetText(const QString& text) = 0;
    virtual void SetBarMode(bool on) = 0;
    virtual void StartProgress(quint8 direction) = 0;
    virtual void StopAnimation() = 0;
    virtual bool SetProgress(int value, int total) = 0; // false once cancelled
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual void ProcessMessages() = 0; // the tick
    // Picture mode with the cancel button centred (the protocol-status variant).
    virtual void SetPictureModeLayout() = 0;
};

// Makes the window of a standard sink (caption, bar mode). Installed by the program.
using ApiInfoWindowFactory = std::function<std::unique_ptr<IApiInfoWindow>(const QString& caption, bool barMode)>;
void SetApiInfoWindowFactory(ApiInfoWindowFactory factory); // empty: headless sinks
ApiInfoWindowFactory GetApiInfoWindowFactory();

// The window of a sink when no factory is installed: keeps the state, shows nothing.
class HeadlessApiInfoWindow : public IApiInfoWindow {
public:
    void SetText(const QString& text) override { m_text = text; }
    void SetBarMode(bool on) override { m_barMode = on; }
    void StartProgress(quint8) override { m_cancelled = false; }
    void StopAnimation() override {}
    bool SetProgress(int, int) override { return !m_cancelled; }
    void ShowWindow() override { m_visible = true; }
    void HideWindow() override { m_visible = false; }
    void ProcessMessages() override {}
    void SetPictureModeLayout() override { m_barMode = false; }
    QString m_text;
    bool m_barMode = true;
    bool m_visible = false;
    bool m_cancelled = false;
};

class Tstdapiinfo : public Tapiinfo {
public:
    explicit Tstdapiinfo(const QString& caption);
    // With a window of the caller's choice (tests).
    Tstdapiinfo(std::unique_ptr<IApiInfoWindow> window);

    void ShowText(const QString& text) override;
    bool Progress(int position) override;
    void Start(int total, quint8 direction) override; // a bar only above 500 bytes
    void Finish() override;
    void Show() override;
    void Hide() override;
    void Tick() override;

    IApiInfoWindow* Window() const { return m_window.get(); }

protected:
    std::unique_ptr<IApiInfoWindow> m_window;
};

// Used while the controller's protocol status is polled: a moving picture and the cancel
// button, no texts.
class Tapiinfoevtsta : public Tstdapiinfo {
public:
    explicit Tapiinfoevtsta(const QString& caption);
    Tapiinfoevtsta(std::unique_ptr<IApiInfoWindow> window);

    void ShowText(const QString& text) override;
    bool Progress(int position) override;
    void Start(int total, quint8 direction) override;
    void Finish() override;

private:
    void init();
};

} // namespace tav

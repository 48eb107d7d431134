#pragma once

#include "ConfigPage.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QColor>
#include <QListWidget>
#include <array>
#include <cstdint>
#include <functional>

class QPushButton;

// A relay of the KZ-7 board shown as a coloured panel that works as a button. The mouse tells a
// click from a long press through the page's press countdown; the keyboard toggles with Space
// or Enter and renames with F2 or the context menu.
class RelayPanel : public QAbstractButton {
    Q_OBJECT
public:
    RelayPanel(int relay, QWidget* parent);

    int relay() const { return relay_; }
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the click being handled came from the mouse; a click from anywhere else (an
    // assistive tool's "press") is no long press to be timed.
    bool clickedByMouse() const { return mouseClick_; }

    std::function<void()> onMouseDown; // any mouse button
    std::function<void()> onToggleKey;
    std::function<void()> onRenameKey;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void describe();

    int relay_;
    bool mouseClick_ = false;
    QColor colour_;
    QString caption_;
};

// The band list: tells the page whenever the operator picks an item, with the mouse (also the
// item already chosen) or by moving the choice with the keyboard.
class BandList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    std::function<void()> onChosen;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool pressed_ = false;
};

// The relay pattern of each band: which of the sixteen KZ-7 relays are set for it.
class RelayPage : public ConfigPage {
    Q_OBJECT
public:
    // Relay names go to `settings`, which the page reads when a name is saved (the window
    // resolves the file after building its pages).
    RelayPage(tq6::Station& station, DialogsProvider dialogs, const tq6::SettingsFile& settings,
              QWidget* parent = nullptr);

    static inline const QColor kClear{0xC0, 0xC0, 0xC0};      // clSilver
    static inline const QColor kToggledSet{0x90, 0xEE, 0x90}; // set by the operator, unsaved
    static inline const QColor kDeviceSet{0xA0, 0xE0, 0xA0};  // set, as the controller says
    static constexpr int kLongPressTicks = 20;

    // Presses Save, which writes the current band's pattern: Enter on the page, or in the
    // window while the page is shown.
    void PressSave();
    // The band being worked on, 1 to 12.
    int CurrentBand() const { return CurrentRelayBand; }

    // The 50 ms tick counts the press countdown that tells a click from a long press.
    void TickPressCountdown() {
        if (RelayPressTicks > 0)
            RelayPressTicks--;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Enter in the window while the page is shown (on its tab, say) that no control took for
    // itself presses Save too: the page watches its window from when it is first shown.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Save: writes the current band's pattern.
    void btnRelaySaveClick();
    // Load: asks for the current band's pattern; the design names its button btnAntennaLoad1.
    void btnLoadRelaysClick();
    // "Set to Defaults"; the design names its button btnAntennaDefaults1.
    void btnRelayDefaultsClick();
    void lbBandClick();
    void btnRelay1MouseDown();
    void btnRelay1Change(int relay);
    // A pattern of the model changed (`item` counted from 0, -1 for all).
    void PatternChanged(int item, tq6::ChangeCause cause);
    // Takes the chosen radio's patterns the controller reported.
    void ShowPatterns();
    void PaintRelayPanels();

    // Index = band - 1 and relay - 1.
    std::array<std::uint16_t, 12> RelayPatterns{};
    int CurrentRelayBand = 1;
    bool RelayConfigChanged = false;
    bool RelayRepainting = false;
    int RelayPressTicks = 0;
    const tq6::SettingsFile& settings_;
    QWidget* watchedWindow_ = nullptr;

    QGroupBox* GroupBox8;
    BandList* lbBand;
    QGroupBox* GroupBox9;
    std::array<RelayPanel*, 16> RelayPanels{};
    QPushButton* btnRelayDefaults; // object name btnAntennaDefaults1
    QPushButton* btnRelaySave;
    QPushButton* btnRelayLoad; // object name btnAntennaLoad1

    void toggleRelay(int relay);
    void renameRelay(int relay);
    std::uint16_t& pattern(int band) { return RelayPatterns[static_cast<std::size_t>(band - 1)]; }
    RelayPanel* panel(int relay) const { return RelayPanels[static_cast<std::size_t>(relay - 1)]; }
};

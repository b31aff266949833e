#pragma once
// "Konfiguration TavAvail": the display's settings and its person group. The rules live in
// availconfig/availsettings.h; OK writes the ini file and saves the group, Cancel rolls back.
#include "availconfig/availsettings.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tav {

class Tlistmove;

class Tfavailconfig : public QDialog {
    Q_OBJECT
public:
    explicit Tfavailconfig(QWidget* parent = nullptr);
    ~Tfavailconfig() override;

    void accept() override; // writes the ini file and copies the picture
    void done(int r) override; // saves the group with OK, rolls back otherwise

    TAvailGroup& Group() { return *m_group; }
    QComboBox* SortBox() const { return m_sort; }
    QCheckBox* SplashBox() const { return m_splash; }
    QCheckBox* FullScreenBox() const { return m_fullScreen; }
    QCheckBox* GroupingBox() const { return m_grouping; }
    QCheckBox* AutoGoBox() const { return m_autoGo; }
    QCheckBox* ChooseDatabaseBox() const { return m_chooseDb; }
    QSpinBox* ColumnsSpin() const { return m_columns; }
    QSpinBox* SplashSpin() const { return m_splashTime; }
    QLineEdit* Head1Edit() const { return m_head1; }
    QLineEdit* Head2Edit() const { return m_head2; }
    QLineEdit* PictureEdit() const { return m_picture; }
    QPushButton* PictureButton() const { return m_pictureBtn; }
    QTabWidget* Pages() const { return m_pages; }
    Tlistmove* ListMove() const { return m_listMove; }
    bool GroupPageVisible() const;

private:
    void applySplash();
    void applyFullScreen();
    void fillGroupLists();
    void groupingClicked(bool checked);

    std::unique_ptr<TAvailGroup> m_group;
    QTabWidget* m_pages;
    QWidget* m_groupPage;
    QComboBox* m_sort;
    QCheckBox* m_splash;
    QCheckBox* m_fullScreen;
    QCheckBox* m_grouping;
    QCheckBox* m_autoGo;
    QCheckBox* m_chooseDb;
    QSpinBox* m_columns;
    QSpinBox* m_splashTime;
    QLabel* m_splashTimeLabel;
    QLabel* m_head1Label;
    QLabel* m_head2Label;
    QLabel* m_pictureLabel;
    QLineEdit* m_head1;
    QLineEdit* m_head2;
    QLineEdit* m_picture;
    QPushButton* m_pictureBtn;
    Tlistmove* m_listMove;
    bool m_closed = false;
};

} // namespace tav

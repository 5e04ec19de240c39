// Builds windows from the dialog templates in res/: dialog units to pixels, one widget per
// control, named by its id.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <map>

#include "res/templates.h"

class QComboBox;

namespace tarvix::qt {

// Dialog units from the template font's own metrics, as Windows maps them: a
// horizontal unit is a quarter of the average character width, a vertical unit an eighth of
// the character height.
struct DialogUnits {
  int baseX = 0;  // average width of the 52 Latin letters, in pixels
  int baseY = 0;  // character height, in pixels

  static DialogUnits ForFont(const QFont& font);
  int X(int units) const { return (units * baseX + 2) / 4; }
  int Y(int units) const { return (units * baseY + 4) / 8; }
  QRect ToPixels(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
  }
};

// The template's font: its face where installed, else a face that has the Chinese texts.
QFont DialogFont(const res::DialogTemplate& dialog);

// The tab control: a tab bar over a frame; the pages are its children, placed by the window.
class TabControl : public QWidget {
  Q_OBJECT
 public:
  explicit TabControl(QWidget* parent);
  QTabBar* TabBar() const { return tabBar_; }
  // The client rectangle less the tabs, as the pages fill it: left + 1, right - 2, bottom - 1.
  QRect PageRect() const;
  // Puts the tab bar along the top at its natural height; after tabs were added or removed.
  void LayoutTabs();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QTabBar* tabBar_;
};

// Makes the window of a kCustom control; the window owns what it makes.
using CustomFactory = std::function<QWidget*(const res::ControlTemplate&, QWidget* parent)>;

// Creates the template's controls, then those below it, as children of `window` in template
// order (so the focus chain follows the template), sets its font and size, and returns the
// controls with ids.
std::map<int, QWidget*> BuildFromTemplate(const res::DialogTemplate& dialog, QWidget* window,
                                          const CustomFactory& makeCustom = {});

// The icon of `id`; the program's icon is the application's (QGuiApplication::windowIcon),
// made on first use, so that it is decoded once for the application and all its windows.
QIcon ImageIcon(int id);

// The sorted lists' order: negative when `a` comes before `b`, 0 when neither comes first.
// The Chinese collation's, case aside, for the texts these lists hold: port names, device
// paths and addresses in ASCII, and the precision entries.
int CompareEntries(const QString& a, const QString& b);

// Adds an entry to a combo box of the template: at its sorted place (CompareEntries), after
// the entries it ties with, when the box has the sorted-list style, else at the end.
void AddString(QComboBox* box, const QString& text);

}  // namespace tarvix::qt

// The Qt window in English: not one character of the CJK ranges in any text it shows, and
// every text of a control, and every entry of a list, fits the control at the template's size
// in the template's font.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "cjk_text.h"
#include "qt/dialog_template.h"
#include "qt/main_window.h"
#include "qt/modal_dialog.h"
#include "qt/page_window.h"
#include "res/templates.h"
#include "window_fixture.h"

using namespace tarvix;
using namespace tarvix::qt;
using tarvix::testing::HasCjk;
using tarvix::testing::LanguageScope;

namespace {

// A text as it is drawn: "&About" draws "About".
QString Drawn(QString text) {
  return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

int Advance(const QWidget* widget, const QString& text) {
  return QFontMetrics(widget->font()).horizontalAdvance(Drawn(text));
}

// The room a control leaves its text: a button's contents less its margin, a label's whole width,
// the frame of a group box less its title's indent on either side, a list's edit field.
int Room(QWidget* widget) {
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    // Not up to the frame: the style's margin around a button's label.
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
           button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
  }
  if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    return group->width() - 2 * label.left();
  }
  if (auto* box = qobject_cast<QComboBox*>(widget)) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    return box->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
        .width();
  }
  return widget->width();
}

// What a widget shows: its text, its title, its entries.
QStringList Shown(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return {button->text()};
  if (auto* label = qobject_cast<QLabel*>(widget)) return {label->text()};
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return {group->title()};
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return {edit->text()};
  if (auto* line = qobject_cast<QStatusBar*>(widget)) return {line->currentMessage()};
  QStringList texts;
  if (auto* box = qobject_cast<QComboBox*>(widget)) {
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  }
  if (auto* bar = qobject_cast<QTabBar*>(widget)) {
    for (int i = 0; i < bar->count(); ++i) texts << bar->tabText(i);
  }
  return texts;
}

// Every text of `window` and its children, each with where it was found.
QStringList AllTexts(QWidget* window) {
  QStringList texts = {window->windowTitle()};
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    for (const QString& text : Shown(widget)) texts << widget->objectName() + ": " + text;
  }
  return texts;
}

// What does not fit in `window`: a line for each text wider than its room.
QStringList Overflows(QWidget* window) {
  QStringList overflows;
  const auto check = [&overflows](QWidget* widget, const QString& text) {
    const int width = Advance(widget, text);
    const int room = Room(widget);
    if (width > room) {
      overflows << QStringLiteral("\"%1\" is %2 px in %3 px").arg(text).arg(width).arg(room);
    }
  };
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLabel*>(widget) ||
        qobject_cast<QGroupBox*>(widget) || qobject_cast<QComboBox*>(widget)) {
      for (const QString& text : Shown(widget)) check(widget, text);
    }
  }
  return overflows;
}

}  // namespace

class WindowLanguageTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    english_ = std::make_unique<LanguageScope>(settings::Language::kEnglish);
    log_ = std::make_unique<tarvix::qt::testing::MessageLog>();
  }
  void cleanup() {
    log_.reset();
    english_.reset();
  }

  void everyTemplateIsEnglishAndFits() {
    for (const res::DialogTemplate& dialog : res::AllDialogTemplates()) {
      QWidget window;
      BuildFromTemplate(dialog, &window);
      const QString name = QString::number(dialog.id);
      for (const QString& text : AllTexts(&window))
        QVERIFY2(!HasCjk(text.toStdString()), qPrintable(name + " " + text));
      const QStringList overflows = Overflows(&window);
      QVERIFY2(overflows.isEmpty(), qPrintable(name + ": " + overflows.join(QStringLiteral("; "))));
    }
  }

  void theWindowShowsOnlyEnglish() {
    MainWindow window;
    for (int k = 0; k < kPageCount; ++k) window.Page(k);
    QStringList texts = AllTexts(&window);
    texts << window.AboutAction()->text();
    ModalDialog about(*res::FindDialogTemplate(res::kAboutTemplate), &window);
    texts << AllTexts(&about);
    for (const QString& text : texts) QVERIFY2(!HasCjk(text.toStdString()), qPrintable(text));
    QVERIFY(texts.contains(QStringLiteral("1003: Connect")));
    QCOMPARE(window.windowTitle(), QStringLiteral("Grating Contact Displacement Hub V1.2"));
    // The lists' entries, which the logic adds, fit as the template's texts do.
    const QStringList overflows = Overflows(&window);
    QVERIFY2(overflows.isEmpty(), qPrintable(overflows.join(QStringLiteral("; "))));
  }

  // The handlers map a list's position to a setting: English sorts as the Chinese did.
  void listsKeepTheirOrder_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("entries");
    const QStringList parities = {"8N2 None", "8O1 Odd", "8E1 Even"};
    QTest::newRow("parity") << 1006 << parities;
    QTest::newRow("new parity") << 1019 << parities;
    QTest::newRow("precision") << 1024 << QStringList({"3: 0.001 mm", "4: 0.0001 mm"});
  }
  void listsKeepTheirOrder() {
    QFETCH(int, id);
    QFETCH(QStringList, entries);
    MainWindow window;
    auto* box = tarvix::qt::testing::Child<QComboBox>(&window, id);
    QVERIFY(box != nullptr);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    QCOMPARE(shown, entries);
  }

 private:
  std::unique_ptr<LanguageScope> english_;
  std::unique_ptr<tarvix::qt::testing::MessageLog> log_;
};

QTEST_MAIN(WindowLanguageTest)
#include "window_language_test.moc"

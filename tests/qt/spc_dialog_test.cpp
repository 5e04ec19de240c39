// The SPC dialog in the Qt window: "SPC..." opens it over the day's parts file, and both control
// charts are drawn from what the logic handed them. What is handed is the logic's
// (tests/dialog/spc_dialog_test.cpp).
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cjk_text.h"
#include "gauge/parts_file.h"
#include "qt/modal_dialog.h"
#include "qt/spc_chart_view.h"
#include "record_folder_settings.h"
#include "res/resource_ids.h"
#include "window_fixture.h"

using tarvix::qt::MainWindow;
using tarvix::qt::ModalDialog;
using tarvix::qt::SpcChartView;
using tarvix::qt::testing::Child;
using tarvix::qt::testing::Click;
using tarvix::qt::testing::WhenOpen;

Q_DECLARE_METATYPE(tarvix::settings::Language)

namespace {

// Channel 1 in subgroups of two: the sixth mean, 8, lies above its upper control limit.
const std::vector<float> kValues{2, 3, 3, 2, 3, 2, 2, 3, 3, 3, 8, 8};

// Channel 1 reads `values`, channel 2 `second` where it has as many.
void WriteParts(const std::string& path, const std::vector<float>& values,
                const std::vector<float>& second = {}) {
  std::string text = tarvix::gauge::PartsHeader() + "\r\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    tarvix::gauge::Part part;
    part.number = i + 1;
    part.time = "2026-12-25T09:30:00.250+08:00";
    part.channels[0].value = values[i];
    if (i < second.size()) part.channels[1].value = second[i];
    text += tarvix::gauge::FormatPartRow(part);
  }
  std::ofstream(path, std::ios::binary) << text;
}

// A settled run of 125 parts about 10.000 mm, noise of about 2 microns, the 18th subgroup of
// five off by 4 microns: the same numbers on every run.
std::vector<float> SettledRun() {
  std::vector<float> values;
  uint32_t state = 12345;
  const auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  for (int i = 0; i < 125; ++i) {
    double noise = 0;
    for (int k = 0; k < 12; ++k) noise += uniform();
    const double shift = i / 5 == 17 ? 0.004 : 0.0;
    values.push_back(static_cast<float>(10.0 + (noise - 6.0) * 0.002 + shift));
  }
  return values;
}

// The window over a record folder that holds today's parts file of `values`, channel 1 with
// limits.
struct Station {
  explicit Station(const std::vector<float>& values, float upper, float lower,
                   const std::vector<float>& second = {}) {
    const std::string day = tarvix::gauge::PartsFileNameFor(tarvix::gauge::PartTimeNow());
    WriteParts(QDir(folder.path()).filePath(QString::fromStdString(day)).toStdString(), values,
               second);
    std::string error;
    const tarvix::dialog::Options options = tarvix::testing::RecordingInto(
        folder.path().toStdString(), folder.filePath(QStringLiteral("tarvix.ini")).toStdString(),
        &error);
    if (!error.empty()) qFatal("%s", error.c_str());
    window = std::make_unique<MainWindow>(options);
    window->State().limits.SetChannel(0, {upper, lower});
    window->show();
  }
  // Opens the dialog with its button, runs `check` in it and closes it with "关闭".
  bool RunSpc(const std::function<void(ModalDialog*)>& check) {
    bool ran = false;
    WhenOpen<ModalDialog>(window.get(), [&](ModalDialog* spc) {
      check(spc);
      ran = true;
      Click(Child<QPushButton>(spc, tarvix::res::kCancelCommand));
    });
    Click(Child<QPushButton>(window.get(), tarvix::res::kSpcButton));
    return ran && QApplication::activeModalWidget() == nullptr;
  }

  QTemporaryDir folder;
  std::unique_ptr<MainWindow> window;
};

// Whether the picture has a solid square of `colour` `side` pixels wide: a dot, not a line or
// a letter drawn in it.
bool HasSolidSquare(const QImage& image, QColor colour, int side) {
  for (int y = 0; y + side <= image.height(); ++y) {
    for (int x = 0; x + side <= image.width(); ++x) {
      bool solid = true;
      for (int dy = 0; solid && dy < side; ++dy) {
        for (int dx = 0; solid && dx < side; ++dx) {
          solid = image.pixelColor(x + dx, y + dy).rgb() == colour.rgb();
        }
      }
      if (solid) return true;
    }
  }
  return false;
}

int PixelsOf(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() == colour.rgb();
  }
  return count;
}

}  // namespace

class SpcDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void opensTheDaysPartsFileAndDrawsBothCharts() {
    Station station(kValues, 10.0f, 0.0f);
    QVERIFY(station.RunSpc([this](ModalDialog* spc) { Check(spc); }));
  }

  // A short run's note that its figures are preliminary is longer than the box is wide: it
  // wraps inside the box in either language, not cut off at its edge.
  void theNotesShowWholeInTheirBox_data() {
    QTest::addColumn<tarvix::settings::Language>("language");
    QTest::newRow("zh") << tarvix::settings::Language::kChinese;
    QTest::newRow("en") << tarvix::settings::Language::kEnglish;
  }
  void theNotesShowWholeInTheirBox() {
    QFETCH(tarvix::settings::Language, language);
    const tarvix::testing::LanguageScope scope(language);
    Station station(kValues, 10.0f, 0.0f);
    QVERIFY(station.RunSpc([](ModalDialog* spc) {
      const auto* notes = Child<QLabel>(spc, tarvix::res::kSpcNotes);
      QVERIFY(!notes->text().isEmpty());
      const QRect room = notes->contentsRect();
      const int flags =
          static_cast<int>(notes->alignment()) | (notes->wordWrap() ? Qt::TextWordWrap : 0);
      const QRect drawn = notes->fontMetrics().boundingRect(room, flags, notes->text());
      QVERIFY2(room.contains(drawn), qPrintable(QStringLiteral("%1 px wide, %2 high in %3 x %4: %5")
                                                    .arg(drawn.width())
                                                    .arg(drawn.height())
                                                    .arg(room.width())
                                                    .arg(room.height())
                                                    .arg(notes->text())));
    }));
  }

  // A channel read to the micron and then one that spans hundreds of millimetres: the second
  // chart is drawn at once on its own scale, never with the first one's step over its range.
  void aChoiceOfAWideChannelAfterAFineOneIsDrawnAtOnce() {
    std::vector<float> fine, wide;
    for (int i = 0; i < 20; ++i) {
      fine.push_back(i % 2 == 0 ? 12.000001f : 12.000002f);
      wide.push_back(i % 2 == 0 ? -400.0f : 400.0f);
    }
    Station station(fine, 0.0f, 0.0f, wide);
    QVERIFY(station.RunSpc([](ModalDialog* spc) {
      auto* mean = Child<SpcChartView>(spc, tarvix::res::kSpcMeanChart);
      QVERIFY(mean->LeftAxis()->tickInterval() < 1e-5);
      QVERIFY(!mean->grab().isNull());
      tarvix::qt::testing::Choose(Child<QComboBox>(spc, tarvix::res::kSpcChannelBox), 1);
      QVERIFY(mean->LeftAxis()->tickInterval() >= 100);
      QVERIFY(!mean->grab().isNull());
    }));
  }

  // Every tick of both scales is labelled, the top one too: the settled run's X-bar scale runs
  // from 9.996 to 10.004 in steps of 0.002, whose sum lies a rounding above its top.
  void everyTickOfTheScalesIsLabelled() {
    Station station(SettledRun(), 10.010f, 9.990f);
    QVERIFY(station.RunSpc([](ModalDialog* spc) {
      for (const int id : {tarvix::res::kSpcMeanChart, tarvix::res::kSpcRangeChart}) {
        auto* chart = Child<SpcChartView>(spc, id);
        (void)chart->grab();  // laid out
        QStringList labels;
        for (const QGraphicsItem* item : chart->scene()->items()) {
          if (const auto* text = dynamic_cast<const QGraphicsTextItem*>(item)) {
            labels << text->toPlainText();
          }
        }
        const QValueAxis* axis = chart->LeftAxis();
        const int decimals = axis->labelFormat().mid(2, 1).toInt();  // "%.3f"
        const int ticks = qRound((axis->max() - axis->min()) / axis->tickInterval());
        QVERIFY(ticks >= 2);
        for (int k = 0; k <= ticks; ++k) {
          const QString label =
              QString::number(axis->min() + k * axis->tickInterval(), 'f', decimals);
          QVERIFY2(labels.contains(label), qPrintable(label + " not among " + labels.join(' ')));
        }
      }
    }));
  }

  // A settled run shows every figure and no warning. With TARVIX_SPC_PICTURE set, the dialog's
  // picture goes to that file: the README's (docs/spc-dialog.png).
  void aSettledRunShowsItsCapability() {
    Station station(SettledRun(), 10.010f, 9.990f);
    QVERIFY(station.RunSpc([](ModalDialog* spc) {
      const QString notes = Child<QLabel>(spc, tarvix::res::kSpcNotes)->text();
      QVERIFY2(!notes.contains(QStringLiteral("初步")), qPrintable(notes));
      QVERIFY2(notes.contains(QStringLiteral("超出控制限")), qPrintable(notes));
      const QStringList values =
          Child<QLabel>(spc, tarvix::res::kSpcFigureValues)->text().split(QLatin1Char('\n'));
      QCOMPARE(values[1], QStringLiteral("25"));
      QVERIFY(!values.contains(QStringLiteral("-")));
      const QString picture = qEnvironmentVariable("TARVIX_SPC_PICTURE");
      if (!picture.isEmpty()) QVERIFY(spc->grab().save(picture));
    }));
  }

 private:
  void Check(ModalDialog* spc) {
    QCOMPARE(spc->windowTitle(), QStringLiteral("SPC"));
    auto* box = Child<QComboBox>(spc, tarvix::res::kSpcSubgroupBox);
    tarvix::qt::testing::Choose(box, 0);  // n = 2
    QCOMPARE(box->currentText(), QStringLiteral("2"));
    const QStringList values =
        Child<QLabel>(spc, tarvix::res::kSpcFigureValues)->text().split(QLatin1Char('\n'));
    QCOMPARE(values.size(), 14);
    QCOMPARE(values[1], QStringLiteral("6"));
    QCOMPARE(values[2], QStringLiteral("3.500000"));

    auto* mean = Child<SpcChartView>(spc, tarvix::res::kSpcMeanChart);
    auto* range = Child<SpcChartView>(spc, tarvix::res::kSpcRangeChart);
    QVERIFY(mean != nullptr && range != nullptr);
    for (SpcChartView* chart : {mean, range}) {
      QCOMPARE(chart->Points()->count(), 6);
      QCOMPARE(chart->Lines().size(), std::size_t{3});
      for (const QPointF& p : chart->Points()->points()) {
        QVERIFY(p.y() >= chart->LeftAxis()->min() && p.y() < chart->LeftAxis()->max());
      }
    }
    QCOMPARE(mean->Marks()->count(), 1);
    QCOMPARE(mean->Marks()->at(0), QPointF(6, 8));
    QCOMPARE(range->Marks()->count(), 0);
    QVERIFY(mean->Lines()[0]->pen().style() == Qt::DashLine);
    QVERIFY(mean->Lines()[1]->pen().style() == Qt::SolidLine);

    // Drawn: the line of points in both, the mark's dot only where a subgroup lies beyond.
    const QColor points = QColor::fromRgb(0x0000A0), marks = QColor::fromRgb(0xB00000);
    const QImage meanPicture = mean->grab().toImage();
    const QImage rangePicture = range->grab().toImage();
    QVERIFY(PixelsOf(meanPicture, points) > 20);
    QVERIFY(PixelsOf(rangePicture, points) > 20);
    QVERIFY(HasSolidSquare(meanPicture, marks, 3));
    QVERIFY(!HasSolidSquare(rangePicture, marks, 3));
  }
};

QTEST_MAIN(SpcDialogTest)
#include "spc_dialog_test.moc"

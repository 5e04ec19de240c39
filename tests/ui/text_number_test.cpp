// Edit texts to numbers as the operators' entries have always been read.
#include <QTest>
#include <cmath>
#include <limits>

#include "dialog/text_number.h"

using tarvix::ReadDouble;
using tarvix::ReadInt;

// Runs tables of operator texts through ReadInt and ReadDouble and compares the numbers they give.
// Each test slot runs once for every row of the slot with the same name plus _data, fetching its
// columns by name. The rows fix one rule for both readers: skip leading blanks, take the longest
// number that starts there, ignore the rest, and give 0 when there is none. Out of range, integers
// stop at the int limits and decimals become infinite.
class TextNumberTest : public QObject {
  Q_OBJECT
 private slots:
  void readsIntegers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << "128" << 128;
    QTest::newRow("leading blanks and tab") << " \t 42" << 42;
    QTest::newRow("blank digits letter") << " 12a" << 12;
    QTest::newRow("stops at first non-digit") << "12abc34" << 12;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("minus sign") << "-5" << -5;
    // A sign counts only with a digit right after it, so this row and the next two give 0, not -3.
    QTest::newRow("sign alone") << "-" << 0;
    QTest::newRow("two signs") << "+-3" << 0;
    QTest::newRow("blank between sign and digits") << "- 3" << 0;
    QTest::newRow("decimal stops at the point") << "3.9" << 3;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("garbage") << "abc" << 0;
    QTest::newRow("leading zeros") << "0060" << 60;
    // The reader gets UTF-8, where each of these digits is three bytes outside '0' to '9', so it
    // stops at once.
    QTest::newRow("full-width digits are not digits") << QString::fromUtf8("１２") << 0;
    QTest::newRow("ideographic space is not a blank") << QString::fromUtf8("　12") << 0;
    QTest::newRow("largest int") << "2147483647" << std::numeric_limits<int>::max();
    QTest::newRow("smallest int") << "-2147483648" << std::numeric_limits<int>::min();
    // Saturating keeps an over-long entry out of every accepted range (4294967297 would wrap
    // to 1, an accepted interval).
    QTest::newRow("overflow saturates") << "4294967297" << std::numeric_limits<int>::max();
    // Twenty digits overflow 64 bits too, so summing into a wider integer and clamping afterwards
    // would not pass.
    QTest::newRow("negative overflow saturates")
        << "-99999999999999999999" << std::numeric_limits<int>::min();
  }
  void readsIntegers() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(ReadInt(text.toStdString()), expected);
  }

  void readsDecimals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("default limit") << "0.000" << 0.0;
    QTest::newRow("fraction") << "1.25" << 1.25;
    QTest::newRow("negative") << "-0.5" << -0.5;
    QTest::newRow("blanks and trailing text") << "  12.5mm" << 12.5;
    QTest::newRow("no integer part") << ".5" << 0.5;
    QTest::newRow("no fraction digits") << "5." << 5.0;
    QTest::newRow("exponent") << "1.5e2" << 150.0;
    QTest::newRow("negative exponent") << "25E-1" << 2.5;
    // An e belongs to the number only when digits follow it, after an optional sign; otherwise the
    // number ends before it.
    QTest::newRow("exponent without digits") << "1e" << 1.0;
    QTest::newRow("exponent sign without digits") << "1e+" << 1.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("comma is not a decimal mark") << "1,5" << 1.0;
    // The 0 is read and the x ends it; strtod would give 16 here and infinity for the next row.
    QTest::newRow("hex is not read") << "0x10" << 0.0;
    QTest::newRow("inf is not read") << "inf" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("garbage") << "abc" << 0.0;
    QTest::newRow("just beyond a limit") << "500.5" << 500.5;
    QTest::newRow("underflow") << "1e-400" << 0.0;
    // The value is 1e-330, below the smallest subnormal, although 1e-320 alone could be
    // represented.
    QTest::newRow("underflow from a long fraction") << "0.0000000001e-320" << 0.0;
    QTest::newRow("underflow from a huge exponent") << "123e-99999999999999999999" << 0.0;
    // Below the smallest normal double, about 2.2e-308, yet representable, so it must not become
    // 0.
    QTest::newRow("subnormal") << "1e-310" << 1e-310;
    QTest::newRow("largest double") << "1.7976931348623157e308" << 1.7976931348623157e308;
    QTest::newRow("many digits") << "000000000000000000001.50000000000000000000001" << 1.5;
  }
  void readsDecimals() {
    QFETCH(QString, text);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a small relative difference, but an expected 0.0 matches only zero.
    QCOMPARE(ReadDouble(text.toStdString()), expected);
  }

  void overflowingDecimalIsInfinite_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("negative");
    QTest::newRow("exponent") << "1e400" << false;
    QTest::newRow("negative") << "-1e400" << true;
    QTest::newRow("just past the largest double") << "1.7976931348623159e308" << false;
    QTest::newRow("huge exponent") << "1e99999999999999999999" << false;
    QTest::newRow("digits alone") << "1" + QString(400, u'0') << false;
    // This is 1e314: the range is judged on the whole value, not on the digits before the e.
    QTest::newRow("small mantissa, large exponent") << "0.000001e320" << false;
  }
  void overflowingDecimalIsInfinite() {
    QFETCH(QString, text);
    QFETCH(bool, negative);
    const double value = ReadDouble(text.toStdString());
    QVERIFY2(std::isinf(value), qPrintable(QString::number(value)));
    QCOMPARE(value < 0, negative);
  }
};

QTEST_APPLESS_MAIN(TextNumberTest)
#include "text_number_test.moc"

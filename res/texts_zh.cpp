// The window's Chinese texts, as the window has always shown them, byte for byte.
#include "res/catalogue.h"

namespace tarvix::res {
namespace {

// Ids with the same words here stay separate because the English tells them apart: kConnectFailed
// and kOpenFailed are both "连接失败", but "Connection failed" and "cannot connect" there. Full-width
// marks such as "：" and "（" are ordinary characters to Format, which acts on "%" alone:
// kSettingsBadLine with "a.ini" and "7" reads "设置文件 a.ini 第 7 行有误，用默认值". Bounds such as the 1 to
// 60 of kChannelRange are plain words, not placeholders, so a changed bound has to be edited in
// both languages.
constexpr CatalogueEntry kEntries[] = {
    {TextId::kMainCaption, "光栅接触式位移集线器软件V1.2"},
    {TextId::kAboutCaption, "关于 Tarvix"},
    {TextId::kAboutMenu, "关于 Tarvix(&A)..."},
    {TextId::kAboutVersion, "Tarvix，版本 1.0"},
    {TextId::kOk, "确定"},

    {TextId::kConnect, "连接"},
    {TextId::kRecord, "记录"},
    {TextId::kStopRecord, "停止记录"},
    {TextId::kSwitchDisplay, "切换显示"},
    {TextId::kSetLimits, "设置上下限"},
    {TextId::kSetInterval, "设置记录间隔"},
    {TextId::kUpperLabel, "上限"},
    {TextId::kLowerLabel, "下限"},
    {TextId::kLimitsGroup, "设置阈值"},
    {TextId::kChannelGroup, "切换编号显示"},
    {TextId::kIntervalGroup, "设置记录时间间隔(ms)"},
    {TextId::kChangeParity, "改校验位"},
    {TextId::kChangeBaud, "改波特率"},
    {TextId::kChangeAddress, "改地址"},
    {TextId::kHubSettingsGroup, "修改参数"},
    {TextId::kPrecisionGroup, "小数点"},
    {TextId::kZero, "清零"},

    {TextId::kLimitsTable, "上下限表..."},
    {TextId::kRecordFolder, "记录文件夹..."},
    {TextId::kMeasure, "测量"},
    {TextId::kResetParts, "计数清零"},
    {TextId::kSpc, "SPC..."},

    {TextId::kParityNone, "None,2停止位"},
    {TextId::kParityOdd, "Odd,1停止位"},
    {TextId::kParityEven, "Even,1停止位"},
    {TextId::kThousandth, "千分精度"},
    {TextId::kTenThousandth, "万分精度"},

    {TextId::kConnectNotice, "连接提示"},
    {TextId::kConnected, "串口连接成功，开始读取"},
    {TextId::kConnectFailed, "连接失败"},
    {TextId::kQuitWhileRecording, "正在记录，确定退出吗？"},
    {TextId::kChannelRange, "编号1~60"},
    {TextId::kIntervalRange, "间隔时间1s~360000000ms"},
    {TextId::kLimitRange, "间隔需要在500mm~-500mm内"},
    {TextId::kUpperBelowLower, "上限不能小于下限"},
    {TextId::kConnectAddressRange, "address in 1~255"},
    {TextId::kHubAddressRange, "address should be in 1~254"},
    {TextId::kCannotCreateRecord, "无法创建记录文件，未开始记录"},
    {TextId::kCannotCloseRecord, "记录文件关闭失败，最后的记录可能未保存"},
    {TextId::kRecordWriteFailed, "记录文件写入失败，记录已停止"},

    {TextId::kNoPortChosen, "未选择端口"},
    {TextId::kPortNameTooLong, "端口名过长"},
    {TextId::kNoBaudChosen, "未选择波特率"},
    {TextId::kNoParityChosen, "未选择校验位"},

    {TextId::kNotConnected, "未连接"},
    {TextId::kNotConnectedBecause, "未连接：%1"},
    {TextId::kLine, "%1 %2 %3 地址 %4"},
    {TextId::kLineReading, "%1：读取中"},
    {TextId::kLinePortLost, "%1：端口丢失"},
    {TextId::kLineFailing, "%1：%2，上次读数 %3 秒前"},
    {TextId::kLineFailingUnread, "%1：%2，连接后尚无读数"},
    {TextId::kPollRate, "%1 次/秒"},
    {TextId::kPollTally, "正常 %1  超时 %2  校验错误 %3  其他 %4"},
    {TextId::kOutOfLimits, "超差 %1：通道 %2"},
    {TextId::kRecording, "记录 %1：%2 行"},

    {TextId::kOutcomeGood, "正常"},
    {TextId::kOutcomeTimeout, "无应答"},
    {TextId::kOutcomeCrcError, "校验错误"},
    {TextId::kOutcomeException, "异常应答"},
    {TextId::kOutcomeBadFunction, "功能码错误"},
    {TextId::kOutcomeNoChannel, "应答无通道数据"},
    {TextId::kOutcomeBadEcho, "应答有误"},
    {TextId::kOutcomeWrongAddress, "其他地址应答"},
    {TextId::kOutcomeNotSent, "端口未连接，未发送"},
    {TextId::kOutcomeNotConnected, "未连接，未发送"},
    {TextId::kOutcomeOutOfRange, "超出范围，未发送"},
    {TextId::kOutcomeUnknown, "未知结果"},

    {TextId::kOpenNotFound, "端口不存在"},
    {TextId::kOpenBusy, "端口被其他程序占用"},
    {TextId::kOpenNotSerial, "不是串口设备"},
    {TextId::kOpenPermission, "无权打开端口"},
    {TextId::kOpenCannotConfigure, "端口无法设置"},
    {TextId::kOpenBadNetworkName, "网络端口应为 tcp://主机:端口"},
    {TextId::kOpenHostNotFound, "找不到主机"},
    {TextId::kOpenConnectionRefused, "连接被拒绝"},
    {TextId::kOpenNoRoute, "网络不可达"},
    {TextId::kOpenConnectTimeout, "连接超时"},
    {TextId::kOpenFailed, "连接失败"},

    {TextId::kReconnecting, "网络端口正在重新连接"},
    {TextId::kReconnectingAfter, "网络端口正在重新连接（%1）"},
    {TextId::kReconnected, "网络端口已重新连接"},

    {TextId::kZeroDone, "通道 %1 已清零"},
    {TextId::kZeroNoAnswer, "通道 %1 清零无应答"},
    {TextId::kZeroFailed, "通道 %1 清零：%2"},
    {TextId::kSettingSent, "%1 %2：已发送"},
    {TextId::kSettingFailed, "%1：%2"},
    {TextId::kCommandRefused, "%1：%2，未发送"},
    {TextId::kConnectRefused, "连接：%1"},
    {TextId::kPortReopened, "端口已自动重新打开"},

    {TextId::kSettingsUnreadable, "设置文件 %1 无法读取，用默认值"},
    {TextId::kSettingsBadLine, "设置文件 %1 第 %2 行有误，用默认值"},
    {TextId::kSettingsNotKept, "设置无法保存"},
};

// Both languages' tables are indexed by the same id numbers, so inserting or moving an id in
// TextId shifts the places in both. The two files and their callers must be compiled against the
// same text_ids.h, or words come up under the wrong id. As the table is a compile-time constant,
// it can already be read before UseLanguage has run, when the language is still kChinese.
constexpr Catalogue kTexts = MakeCatalogue(kEntries);

}  // namespace

// Text falls back to this catalogue for a language other than kEnglish, so a third value of
// settings::Language would show Chinese until Text gets a case for it. A view taken from here
// stays good after UseLanguage switches to English, since the table is never freed or rewritten.
const Catalogue& ChineseCatalogue() {
  return kTexts;
}

}  // namespace tarvix::res

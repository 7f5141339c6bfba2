// Every text the user sees, and the fonts of the forms.
#pragma once

#include <QFont>
#include <QString>

namespace velmora::texts {

inline const QString kProgramTitle = QStringLiteral("自动关机监控程序");
inline const QString kNowCaption = QStringLiteral("当前机器时间：");
inline const QString kShutDownCaption = QStringLiteral("自动关机时间：");
inline const QString kHours = QStringLiteral("小时");
inline const QString kMinutes = QStringLiteral("分钟");
inline const QString kSeconds = QStringLiteral("秒");
inline const QString kModeCaption = QStringLiteral("选择关机模式");
inline const QString kModePowerOff = QStringLiteral("关闭电源");
inline const QString kModeLogOff = QStringLiteral("注销用户");
inline const QString kModeRestart = QStringLiteral("重新启动");
inline const QString kOk = QStringLiteral("确定(&O)");
inline const QString kExit = QStringLiteral("退出(&E)");
inline const QString kCancel = QStringLiteral("取消(&C)");
inline const QString kFarewellExit = QStringLiteral("退出");
inline const QString kMenuSetTime = QStringLiteral("设置关机时间(&S)");
inline const QString kMenuExit = QStringLiteral("退出(&E)");
inline const QString kTimeLeft = QStringLiteral("距自动关机还剩：");
inline const QString kTipHours = QStringLiteral("小时");
inline const QString kTipMinutes = QStringLiteral("分");
inline const QString kTipSeconds = QStringLiteral("秒");
inline const QString kFarewellMiddle = QStringLiteral("秒之后计算机将自动");
inline const QString kPasswordCaption = QStringLiteral("输入密码");
inline const QString kPasswordLabel = QStringLiteral("请输入您的密码：");
inline const QString kWrongPassword = QStringLiteral("密码输入错误!");
inline const QString kNoticeCaption = QStringLiteral("提示信息");
inline const QString kRememberPassword = QStringLiteral("请记住您的新密码，以便修改时间！");
// The stored time cannot be read: nothing is scheduled until the operator
// sets a time, which OK then writes over the unreadable one.
inline const QString kBadTimeValue = QStringLiteral("保存的关机时间无法读取，现在没有安排关机。");
inline const QString kSetTheTimeAgain =
    QStringLiteral("请用滑块设置多久之后关机，再按“确定”保存。");
// OK while no time is set (the stored one was unreadable, the bars are at 0).
inline const QString kChooseATime =
    QStringLiteral("还没有设置关机时间：请先用滑块设置多久之后关机，再按“确定”。");
// %1: the settings file.
inline const QString kSettingsNotWritable = QStringLiteral("无法写入设置文件 %1。");
inline const QString kTimeNotStored = QStringLiteral("关机时间没有保存。");
inline const QString kPasswordNotStored = QStringLiteral("密码没有保存。");
inline const QString kDigestFailed = QStringLiteral("无法生成密码摘要，密码没有保存。");

// Titles of the host application's windows closed before the shutdown.
inline const QString kHostWindowMain = QStringLiteral("ostlen");
inline const QString kHostWindowProduction = QStringLiteral("Menvara制作管理");

}  // namespace velmora::texts

namespace velmora {

// 宋体 9 pt; fontconfig picks a CJK-capable face where SimSun is missing.
QFont form_font();
// 宋体 at a pixel size (the farewell label).
QFont song_font_px(int pixel_size);
// Fixedsys 16 px (the two time labels), a monospaced face where it is missing.
QFont fixed_font();

}  // namespace velmora

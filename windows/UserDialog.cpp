#include "windows/UserDialog.h"

#include "base/Global.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextStream>
#include <QVBoxLayout>

QFont InterfaceFont()
{
    QFont font(CustomFontName);
    font.setPointSize(CustomFontSize > 0 ? CustomFontSize : 9);
    font.setBold(CustomFontStyle.Contains(fsBold));
    font.setItalic(CustomFontStyle.Contains(fsItalic));
    font.setUnderline(CustomFontStyle.Contains(fsUnderline));
    font.setStrikeOut(CustomFontStyle.Contains(fsStrikeOut));
    return font;
}

namespace {

constexpr int MaxButtons = 50;

QPixmap LoadDialogPicture(const QString& ImageFile)
{
    QPixmap picture;
    if (ImageFile.isEmpty())
        return picture;
    QByteArray data;
    if (LibraryOpen() && LibraryFileToStream(ImageFile, data) == 0)
        picture.loadFromData(data);
    else
        picture.load(NativePath::ToNative(ImageFile));
    return picture;
}

quint16 RunDialog(const QString& Title, const QString& Text, const QStringList& Captions, const QString& ImageFile)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(Title);
    dialog.setFont(InterfaceFont());

    auto* picture = new QLabel(&dialog);
    QPixmap pixmap = LoadDialogPicture(ImageFile);
    if (pixmap.isNull()) {
        const auto icon = Captions.size() <= 1 ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxQuestion;
        pixmap = dialog.style()->standardIcon(icon).pixmap(32, 32);
    }
    picture->setPixmap(pixmap);
    auto* prompt = new QLabel(Text, &dialog);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);

    auto* content = new QHBoxLayout;
    content->addWidget(picture, 0, Qt::AlignVCenter);
    content->addWidget(prompt, 1, Qt::AlignVCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (qsizetype i = 0; i < Captions.size(); ++i) {
        auto* button = new QPushButton(Captions[i], &dialog);
        const int number = int(i + 1);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, number] { dialog.done(number); });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(content);
    layout->addLayout(buttons);
    // Escape and the close box reject the dialog, which answers 0.
    return quint16(dialog.exec());
}

} // namespace

quint16 ShowQueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag)
{
    QString text = Prompt;
    PipesToLineBreaks(text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList captions;
    QString caption;
    for (int n = 1; n <= MaxButtons && GetListItem(Buttons, n, caption); ++n)
        captions << caption;
    if (Buttons.isEmpty())
        captions.clear();

    if (QGuiApplication::platformName() == u"offscreen") {
        QTextStream(stderr) << Title << ": " << text << Qt::endl;
        return captions.isEmpty() ? 0 : 1;
    }
    try {
        return RunDialog(Title, text, captions, ImageFile);
    } catch (const std::exception& e) {
        ReportException(&e);
        return 0;
    }
}

quint16 QueryDialog(const QString& Title, const QString& Prompt, const QString& Buttons, const QString& ImageFile)
{
    return ShowQueryDialog(Title, Prompt, Buttons, ImageFile, false);
}

quint16 QueryDialogEx(const QString& Title, const QString& Prompt, const QString& Buttons,
    const QString& ImageFile, bool Flag)
{
    return ShowQueryDialog(Title, Prompt, Buttons, ImageFile, Flag);
}

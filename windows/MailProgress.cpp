#include "windows/MailProgress.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "script/ActionEvaluator.h"
#include "windows/UserDialog.h"
#include "objects/VelloraProgressBar.h"
#include "platform/XDesktop.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

TMailProgressForm* Current = nullptr;

} // namespace

TMailProgressForm::TMailProgressForm(const QString& Caption, const QString& PromptText, const QString& CancelCaption,
    int Max, bool ShowBar)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFont(InterfaceFont());
    if (font().family() == u"MS Sans Serif") {
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
    }
    setWindowTitle(Caption);
    QString text = PromptText;
    PipesToLineBreaks(text);
    Prompt = new QLabel(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
    Prompt->setTextFormat(Qt::PlainText);
    const QRect work = DialogWorkArea(*this);
    Prompt->setMaximumSize(work.width() - 48, work.height() / 2);
    Prompt->move(12, 12);
    Prompt->resize(Prompt->sizeHint().boundedTo(Prompt->maximumSize()));
    ProgressBar = new TVelloraProgressBar(this);
    ProgressBar->SetMax(Max);
    ProgressBar->setGeometry(12, Prompt->geometry().bottom() + 1 + 8, 269, 16);
    const int clientWidth = std::max(ProgressBar->width() + 24, Prompt->width() + 24);
    ProgressBar->resize(clientWidth - 24, ProgressBar->height());
    ProgressBar->setVisible(ShowBar);
    ByteCount = new QLabel(QStringLiteral("0"), this);
    ByteCount->setGeometry(ProgressBar->geometry());
    ByteCount->setVisible(false);
    CancelBtn = new QPushButton(CancelCaption, this);
    const int w = fontMetrics().horizontalAdvance(CancelCaption) + 16;
    const int h = std::max(25, fontMetrics().height() + 4);
    CancelBtn->setGeometry(clientWidth / 2 - w / 2, ProgressBar->geometry().bottom() + 1 + 12, w, h);
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        Abort = true;
        CancelBtn->setCursor(Qt::WaitCursor);
    });
    setFixedSize(clientWidth, CancelBtn->geometry().bottom() + 1 + 12);
    CenterInRect(*this, work);
}

void TMailProgressForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Before the window is mapped, so the window manager draws no minimise or maximise
    // button: the window flags alone do not keep them off every window manager.
    if (QGuiApplication::platformName() == u"xcb")
        XDesktop::DropMinMaxButtons(TXWindow(winId()));
}

void TMailProgressForm::closeEvent(QCloseEvent* Event)
{
    if (!GuardClose)
        return QDialog::closeEvent(Event);
    Abort = true;
    Event->ignore();
}

void TMailProgressForm::reject()
{
    // Escape is the cancel button's key; the dialog stays until its owner closes it.
    if (GuardClose) {
        Abort = true;
        return;
    }
    QDialog::reject();
}

void ShowMailProgress(const QString& Caption, const QString& Prompt, const QString& CancelCaption, int Max, bool ShowBar)
{
    if (Current)
        return;
    try {
        Current = new TMailProgressForm(Caption, Prompt, CancelCaption, Max, ShowBar);
        Current->show();
        Current->repaint();
    } catch (const std::exception&) {
        // Without the dialog the transfer goes on unwatched.
        delete Current;
        Current = nullptr;
    }
}

bool UpdateMailProgress(qint64 Value)
{
    if (!Current)
        return true;
    if (Value < 0) {
        Current->ProgressBar->hide();
        Current->ByteCount->setText(IntToStrGrouped(-Value) + QStringLiteral(" bytes"));
        Current->ByteCount->show();
    } else {
        Current->ByteCount->hide();
        Current->ProgressBar->show();
        Current->ProgressBar->SetPosition(int(qint32(quint32(quint64(Value)))));
    }
    Current->repaint();
    return !Current->Abort && !ScriptHalted();
}

void CloseMailProgress()
{
    if (!Current)
        return;
    Current->GuardClose = false;
    Current->close();
    delete Current;
    Current = nullptr;
}

TMailProgressForm* MailProgressForm()
{
    return Current;
}

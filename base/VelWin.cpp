#include "base/VelWin.h"

#include "base/VelloraPalette.h"
#include "platform/NativePath.h"
#include "platform/RegistryStore.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EInOutError::EInOutError(int errorCode, const QString& message)
    : std::runtime_error(message.toStdString())
    , ErrorCode(errorCode)
{
}

ERegistryException::ERegistryException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

TSHGetFolderPathProc SHGetFolderPathProc = nullptr;

namespace {

QByteArray osName(const QString& nativePath)
{
    return QFile::encodeName(nativePath);
}

// The Windows code for a failed call on a path: a missing name is "file not found" when
// its folder exists and "path not found" when the folder is missing too.
int winErrorFromErrno(int err, const QString& nativePath)
{
    switch (err) {
    case ENOENT:
        return QFileInfo(QFileInfo(nativePath).absolutePath()).isDir() ? WinError::FileNotFound
                                                                        : WinError::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return WinError::PathNotFound;
    default:
        return WinError::AccessDenied;
    }
}

QDateTime modificationTime(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

// The packed DOS form of a local time: date in the high 16 bits, time (2-second steps) in
// the low 16 bits; 0 outside the years 1980 to 2107.
quint32 dosFromDateTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    return quint32(d.year() - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16
        | quint32(t.hour()) << 11 | quint32(t.minute()) << 5 | quint32(t.second() / 2);
}

QDateTime dateTimeFromDos(quint32 dos)
{
    return QDateTime(QDate(int(dos >> 25) + 1980, int(dos >> 21 & 15), int(dos >> 16 & 31)),
        QTime(int(dos >> 11 & 31), int(dos >> 5 & 63), int(dos & 31) * 2));
}

struct FoundEntry {
    int Code = WinError::Success;
    bool IsDir = false;
    qint64 Size = 0;
    QDateTime LastWrite;
};

// The first entry a search for the name finds; wildcards may stand in its last part.
FoundEntry findFirstEntry(const QString& path)
{
    FoundEntry found;
    if (path.isEmpty()) {
        found.Code = WinError::PathNotFound;
        return found;
    }
    const QString native = NativePath::ToNative(path);
    const qsizetype sep = native.lastIndexOf(u'/');
    const QString name = native.mid(sep + 1);
    if (HasWildcards(name)) {
        const QString folder = sep < 0 ? QStringLiteral(".") : sep == 0 ? QStringLiteral("/") : native.left(sep);
        if (!QFileInfo(folder).isDir()) {
            found.Code = WinError::PathNotFound;
            return found;
        }
        // "*.*" is the Windows spelling of "every name".
        const QString pattern = name == u"*.*" ? QStringLiteral("*") : name;
        const QFileInfoList entries = QDir(folder).entryInfoList({ pattern },
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        if (entries.isEmpty()) {
            found.Code = WinError::FileNotFound;
            return found;
        }
        const QFileInfo& first = entries.first();
        found.IsDir = first.isDir();
        found.Size = found.IsDir ? 0 : first.size();
        found.LastWrite = first.lastModified();
        return found;
    }
    struct stat st {};
    if (::stat(osName(native).constData(), &st) != 0) {
        found.Code = winErrorFromErrno(errno, native);
        return found;
    }
    found.IsDir = S_ISDIR(st.st_mode);
    found.Size = found.IsDir ? 0 : qint64(st.st_size);
    found.LastWrite = modificationTime(st);
    return found;
}

// True when both names reach one existing file (links, relative spellings and the like).
bool sameExistingFile(const QString& nativeA, const QString& nativeB)
{
    struct stat a {}, b {};
    return ::stat(osName(nativeA).constData(), &a) == 0 && ::stat(osName(nativeB).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isDriveForm(const QString& path)
{
    return path.size() >= 2 && path.size() <= 3 && DriveExists(path) && path[1] == u':'
        && (path.size() == 2 || NativePath::IsSeparator(path[2]));
}

// The desktop's colours for the Windows system-colour indexes.
QColor systemColor(int index)
{
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    constexpr QPalette::ColorGroup A = QPalette::Active;
    constexpr QPalette::ColorGroup I = QPalette::Inactive;
    constexpr QPalette::ColorGroup D = QPalette::Disabled;
    static constexpr std::array<Entry, 31> table { {
        { A, QPalette::Button }, // 0 scroll bar
        { A, QPalette::Dark }, // 1 desktop
        { A, QPalette::Highlight }, // 2 active caption
        { I, QPalette::Mid }, // 3 inactive caption
        { A, QPalette::Window }, // 4 menu
        { A, QPalette::Base }, // 5 window
        { A, QPalette::Shadow }, // 6 window frame
        { A, QPalette::WindowText }, // 7 menu text
        { A, QPalette::Text }, // 8 window text
        { A, QPalette::HighlightedText }, // 9 caption text
        { A, QPalette::Window }, // 10 active border
        { I, QPalette::Window }, // 11 inactive border
        { A, QPalette::Mid }, // 12 application workspace
        { A, QPalette::Highlight }, // 13 highlight
        { A, QPalette::HighlightedText }, // 14 highlight text
        { A, QPalette::Button }, // 15 button face
        { A, QPalette::Dark }, // 16 button shadow
        { D, QPalette::Text }, // 17 grey text
        { A, QPalette::ButtonText }, // 18 button text
        { I, QPalette::WindowText }, // 19 inactive caption text
        { A, QPalette::Light }, // 20 button highlight
        { A, QPalette::Shadow }, // 21 3D dark shadow
        { A, QPalette::Midlight }, // 22 3D light
        { A, QPalette::ToolTipText }, // 23 info text
        { A, QPalette::ToolTipBase }, // 24 info background
        { A, QPalette::NoRole }, // 25 unused
        { A, QPalette::Link }, // 26 hot light
        { A, QPalette::Highlight }, // 27 gradient active caption
        { I, QPalette::Mid }, // 28 gradient inactive caption
        { A, QPalette::Highlight }, // 29 menu highlight
        { A, QPalette::Window }, // 30 menu bar
    } };
    if (index < 0 || index >= int(table.size()) || table[size_t(index)].role == QPalette::NoRole)
        return Qt::black;
    const Entry& e = table[size_t(index)];
    return QGuiApplication::palette().color(e.group, e.role);
}

class DesktopSound final : public TVelSoundOutput {
public:
    void Beep() override
    {
        // Without a GUI application there is no desktop to beep.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QApplication::beep();
    }
    void Tone(quint16, quint32 Milliseconds) override
    {
        Beep();
        DelayMs(Milliseconds);
    }
};

DesktopSound desktopSound;
TVelSoundOutput* soundOutput = &desktopSound;

} // namespace

// ---- Sound and timing ----

TVelSoundOutput* SetSoundOutput(TVelSoundOutput* Output)
{
    TVelSoundOutput* previous = soundOutput == &desktopSound ? nullptr : soundOutput;
    soundOutput = Output ? Output : &desktopSound;
    return previous;
}

void DefaultBeep()
{
    soundOutput->Beep();
}

void BeepTone(quint16 Frequency)
{
    soundOutput->Tone(Frequency, 150);
}

void DelayMs(quint32 Milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(Milliseconds);
    // Steps of a millisecond, at least one; the last one only as long as what is left, so the
    // wait does not run over by most of a step.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(1)));
}

// ---- Windows and icons ----

void ForceForegroundWindow(QWidget* Wnd)
{
    if (!Wnd)
        return;
    QWidget* window = Wnd->window();
    if (QApplication::activeWindow() == window)
        return;
    window->raise();
    window->activateWindow();
}

quint32 SyntheticWindowHandle(const QObject* Wnd)
{
    if (!Wnd)
        return 0;
    // Numbered in order of asking, kept with the object: unique while it lives, clear of 0
    // ("no window") and of small numbers that read as flags.
    static const char* const Property = "kavorinWindowHandle";
    static quint32 next = 0x10000;
    QObject* object = const_cast<QObject*>(Wnd); // the number is bookkeeping, not state
    QVariant handle = object->property(Property);
    if (!handle.isValid()) {
        handle = next++;
        object->setProperty(Property, handle);
    }
    return handle.toUInt();
}

QIcon GetFileSmallIcon(const QString& FileName)
{
    QImageReader reader(NativePath::ToNative(FileName));
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// ---- Numbers and text ----

int IntMin(int A, int B)
{
    return A < B ? A : B;
}

int IntMax(int A, int B)
{
    return A > B ? A : B;
}

double FloatMin(double A, double B)
{
    return A < B ? A : B;
}

double FloatMax(double A, double B)
{
    return A > B ? A : B;
}

QString IntToStrGrouped(qint64 Value)
{
    const quint64 magnitude = Value < 0 ? 0 - quint64(Value) : quint64(Value);
    QString digits = QString::number(magnitude);
    for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3)
        digits.insert(pos, u',');
    return Value < 0 ? u'-' + digits : digits;
}

double StrToFloatLenient(const QString& Text)
{
    const QLocale locale;
    const QString decimal = locale.decimalPoint();
    QString kept;
    for (const QChar c : Text) {
        if ((c >= u'0' && c <= u'9') || c == u'-')
            kept += c;
        else if (decimal == QStringView(&c, 1) || c == u',' || c == u'.')
            kept += decimal;
    }
    bool ok = false;
    const double value = locale.toDouble(kept, &ok);
    return ok ? value : 0.0;
}

QString IntToStrZeroPad(int Value, int Width)
{
    const QString digits = QString::number(std::abs(qint64(Value)));
    if (Value < 0)
        return u'-' + digits.rightJustified(Width - 1, u'0');
    return digits.rightJustified(Width, u'0');
}

QString TrimSpaces(const QString& Text)
{
    qsizetype first = 0;
    qsizetype last = Text.size();
    while (first < last && Text[first] == u' ')
        ++first;
    while (last > first && Text[last - 1] == u' ')
        --last;
    return Text.mid(first, last - first);
}

QString GetNthToken(const QString& Text, int N, const QString& Default)
{
    const auto isSeparator = [](QChar c) { return c == u' ' || c == u',' || c == u';'; };
    const qsizetype length = Text.size();
    qsizetype i = 0;
    int count = 0;
    while (i < length) {
        while (i < length && isSeparator(Text[i]))
            ++i;
        if (i >= length)
            break;
        QString token;
        bool quoted = false;
        for (; i < length && (quoted || !isSeparator(Text[i])); ++i) {
            if (Text[i] == u'"')
                quoted = !quoted;
            else
                token += Text[i];
        }
        if (++count == N)
            return token.isEmpty() ? Default : token;
    }
    return Default;
}

// ---- Files and folders ----

bool HasWildcards(const QString& Text)
{
    return Text.contains(u'*') || Text.contains(u'?');
}

QString JoinPath(const QString& Dir, const QString& Name)
{
    if (Dir.isEmpty())
        return Name;
    if (NativePath::IsSeparator(Dir.back()))
        return Dir + Name;
    return Dir + u'/' + Name;
}

void DeleteFileRetry(const QString& FileName)
{
    const int code = DeleteFileRetry(FileName, false);
    if (code != WinError::Success)
        throw EInOutError(code, QStringLiteral("I/O error %1").arg(code));
}

int DeleteFileRetry(const QString& FileName, bool ResetReadOnly)
{
    const QString native = NativePath::ToNative(FileName);
    if (::unlink(osName(native).constData()) == 0)
        return WinError::Success;
    return winErrorFromErrno(errno, native);
}

int MoveFileCode(const QString& OldName, const QString& NewName)
{
    // QFile::rename never replaces an existing target and moves files across file systems.
    return QFile::rename(NativePath::ToNative(OldName), NativePath::ToNative(NewName)) ? WinError::Success
                                                                                     : WinError::AccessDenied;
}

int ForceDirectoriesCode(const QString& Dir)
{
    if (Dir.isEmpty())
        return WinError::PathNotFound;
    if (DirectoryExistsEx(Dir))
        return WinError::Success;
    QString folder = Dir;
    if (NativePath::IsSeparator(folder.back()))
        folder.chop(1);
    return QDir().mkpath(NativePath::ToNative(folder)) ? WinError::Success : WinError::PathNotFound;
}

bool DriveExists(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    const char16_t c = Path[0].unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool DirectoryExistsEx(const QString& Path)
{
    QString path = HasWildcards(Path) ? NativePath::ExtractFilePath(Path) : Path;
    if (path.isEmpty())
        return false;
    // Only a drive spelling is a drive: a short relative name ("abc") is a folder name.
    if (isDriveForm(path))
        return DriveExists(path);
    if (path.size() > 1 && NativePath::IsSeparator(path.back()))
        path.chop(1);
    const FoundEntry found = findFirstEntry(path);
    return found.Code == WinError::Success && found.IsDir;
}

bool FileExistsPlain(const QString& FileName)
{
    const FoundEntry found = findFirstEntry(FileName);
    return found.Code == WinError::Success && !found.IsDir;
}

int GetFileSize64(const QString& Path, qint64& Size)
{
    const FoundEntry found = findFirstEntry(Path);
    Size = found.Code == WinError::Success ? found.Size : -1;
    return found.Code;
}

bool GetFileDate(const QString& Path, quint32& DosDateTime)
{
    const FoundEntry found = findFirstEntry(Path);
    DosDateTime = found.Code == WinError::Success ? dosFromDateTime(found.LastWrite) : 0;
    return found.Code == WinError::Success;
}

int CopyFileWithDate(const QString& Source, const QString& Dest)
{
    const FoundEntry found = findFirstEntry(Source);
    if (found.Code != WinError::Success)
        return found.Code;
    // Names that differ only in case are two files here; only the same file is refused.
    const QString from = NativePath::ToNative(Source);
    const QString to = NativePath::ToNative(Dest);
    if (sameExistingFile(from, to))
        return WinError::SameFile;

    // Only plain files are copied: a folder, a pipe or a device has no content to take.
    struct stat st {};
    QFile in(from);
    if (::stat(osName(from).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !in.open(QIODevice::ReadOnly))
        return WinError::AccessDenied;

    // The copy is written beside Dest and renamed over it at the end, so a failure leaves
    // Dest as it was and no partial file behind.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return WinError::AccessDenied;
    constexpr qint64 Step = 1048576;
    QByteArray buffer(Step, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), Step);
        if (got < 0 || out.write(buffer.constData(), got) != got)
            return WinError::AccessDenied; // the unfinished copy goes with `out`
        if (got == 0)
            break;
    }
    // A time the DOS form cannot hold (before 1980) is kept as it is instead of failing.
    const quint32 dos = dosFromDateTime(modificationTime(st));
    const QDateTime stamp = dos != 0 ? dateTimeFromDos(dos) : modificationTime(st);
    if (!out.flush() || !out.setFileTime(stamp, QFileDevice::FileModificationTime))
        return WinError::AccessDenied;
    return out.commit() ? WinError::Success : WinError::AccessDenied;
}

bool CreateUniqueTempFile(const QString& Dir, const QString& Ext, QString& FileName)
{
    for (quint32 i = 0; i < 2147483647u; ++i) {
        const quint32 stamp = dosFromDateTime(QDateTime::currentDateTime()) + i + 1000033037u;
        const QString name = QString::number(stamp, 16).toUpper().rightJustified(8, u'0') + u'.' + Ext;
        const QString path = JoinPath(Dir, name);
        const int fd = ::open(osName(NativePath::ToNative(path)).constData(),
            O_RDWR | O_CREAT | O_EXCL | O_SYNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            FileName = path;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

QString GetFileVersionText(const QString& FileName)
{
    return {};
}

QString ReadHKLMString(const QString& Key, const QString& Name)
{
    const std::optional<RegValue> value = RegistryStore::ReadValue(RegRoot::LocalMachine, Key, Name);
    if (!value)
        return {};
    if (value->type != RegValueType::String && value->type != RegValueType::ExpandString)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(Name));
    return value->text;
}

// ---- Drawing ----

int ColorToRGB(int Color)
{
    if (Color >= 0)
        return Color;
    const QColor c = systemColor(Color & 0xFF);
    return c.red() | c.green() << 8 | c.blue() << 16;
}

void GradientFill(QPainter& Canvas, const QRect& Rect, int FromColor, int ToColor, TGradientAngles Direction)
{
    const int lines = Direction == G_Vert ? Rect.height() : Rect.width();
    if (lines <= 0)
        return;
    const int from = ColorToRGB(FromColor);
    const int to = ColorToRGB(ToColor);
    std::array<double, 3> current { double(from & 0xFF), double(from >> 8 & 0xFF), double(from >> 16 & 0xFF) };
    const std::array<double, 3> target { double(to & 0xFF), double(to >> 8 & 0xFF), double(to >> 16 & 0xFF) };
    double largest = 0;
    for (size_t k = 0; k < 3; ++k)
        largest = std::max(largest, std::abs(current[k] - target[k]));
    if (largest == 0) {
        Canvas.fillRect(Rect, QColor(from & 0xFF, from >> 8 & 0xFF, from >> 16 & 0xFF));
        return;
    }
    const double step = largest / lines;
    const auto channel = [](double v) { return int(std::nearbyint(v)); };
    for (int i = 0; i < lines; ++i) {
        const QColor color(channel(current[0]), channel(current[1]), channel(current[2]));
        if (Direction == G_Vert)
            Canvas.fillRect(QRect(Rect.left(), Rect.top() + i, Rect.width(), 1), color);
        else
            Canvas.fillRect(QRect(Rect.left() + i, Rect.top(), 1, Rect.height()), color);
        for (size_t k = 0; k < 3; ++k) {
            if (current[k] < target[k])
                current[k] = std::min(current[k] + step, 255.0);
            else if (current[k] > target[k])
                current[k] = std::max(current[k] - step, 0.0);
        }
    }
}

// ---- Image control ----

TVelloraImage::TVelloraImage(QWidget* parent)
    : QLabel(parent)
{
}

void TVelloraImage::SetTile(bool Value)
{
    if (Value == FTile)
        return;
    FTile = Value;
    if (Value)
        SetAutoSize(false);
    update();
}

void TVelloraImage::SetAutoSize(bool Value)
{
    FAutoSize = Value;
    if (Value)
        adjustSize();
}

void TVelloraImage::SetPicture(const QPixmap& Picture)
{
    setPixmap(Picture);
    if (FAutoSize)
        adjustSize();
}

void TVelloraImage::Loaded()
{
    if (FLoResResource.isEmpty() || ScreenColors > 256)
        return;
    const QPixmap loRes(QStringLiteral(":/kavorin/") + FLoResResource);
    if (!loRes.isNull())
        SetPicture(loRes);
}

#pragma once
// Opens a file with the desktop's program for its kind; where there is none, the folder that holds it,
// and where that cannot be shown either, says where the file is.

#include <QString>
#include <functional>

class IMessageBoxes;

struct TDesktopOpener {
    /// Whether the desktop has a program for this media type ("text/csv", "inode/directory").
    std::function<bool(const QString& mimeType)> HasHandler;
    /// Hands the file or folder to the desktop; false when that failed.
    std::function<bool(const QString& path)> Open;

    /// The desktop of this session (xdg-mime and the desktop services).
    static TDesktopOpener System();
    /// Opens `file`, else its folder, else tells the user where it lies.
    void OpenFile(const QString& file, IMessageBoxes& boxes) const;
    /// Opens `folder`, else tells the user its path.
    void OpenFolder(const QString& folder, IMessageBoxes& boxes) const;
};

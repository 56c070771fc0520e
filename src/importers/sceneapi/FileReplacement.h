#pragma once

#include <cstdio>
#include <string>

namespace orv {

// Writes the successor of a file beside it and puts it in the file's place only once
// it is written whole, so that a cancelled or failed write leaves the earlier file as
// it was.
//
// The successor is a temporary with a short name of its own in the target's folder
// (so it fits wherever the target's name fits), derived from the target's name: a
// temporary left by a writer that was killed is removed by the next writer of the
// same target, while one that a live writer holds open is not. The replaced file
// keeps its permissions, owner and group; a symbolic link keeps pointing to the file,
// whose content is replaced. A read-only target is refused.
//
// Only a folder that takes no new file (permission) makes the successor be written
// in place, over the earlier file; any other reason the temporary cannot be made
// (no space, say) is a failure, and the earlier file stays.
class FileReplacement {
public:
    // Throws std::runtime_error carrying the reason alone ("Permission denied", ...).
    explicit FileReplacement(const std::wstring& target);
    // Without commit(): the temporary is removed again.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The open stream on the file being written (binary, read and write); the caller
    // takes it over and closes it before commit().
    FILE* takeStream();
    // Closes the stream, keeping the temporary claimed, for a writer that opens the
    // file by its name().
    void releaseStream();
    // The file being written: the temporary, or the target when written in place.
    const std::wstring& name() const { return writing_; }
    // The file whose place is taken: the target, past a symbolic link.
    const std::wstring& target() const { return target_; }
    // Written in place over an earlier file: an unfinished write has destroyed it.
    bool overwritesEarlier() const { return inPlace() && existed_; }
    bool inPlace() const { return writing_ == target_; }

    // Puts the written temporary in the target's place. When another program holds the
    // target open so that it cannot be replaced, the bytes are copied over it in place.
    // Throws std::runtime_error with the reason; the temporary is gone either way.
    // Sets *overwritten when a failed copy has left the target incomplete.
    void commit(bool* overwritten = nullptr);
    // Removes the temporary; the target stays as it was.
    void discard();

private:
    std::wstring target_;
    std::wstring writing_;
    // Where the earlier file goes while the temporary takes its place.
    std::wstring backup_;
    bool existed_ = false;
    FILE* stream_ = nullptr;
    // Held while a writer opens the temporary by name, so no other export takes it
    // for a leftover.
    FILE* claim_ = nullptr;
};

}  // namespace orv

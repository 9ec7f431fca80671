/*
 * Feeds a file to an expat parser chunk by chunk, reading straight into expat's own buffer.
 * Handlers set up in the constructor stop the parse on any entity declaration or undefined entity
 * reference, through fail. fail records only the first message, with its position. parseFile
 * returns a message for an unreadable, empty or malformed file; otherwise it returns error_.
 */
#include "platform/linux/library/ExpatFileReader.hpp"

#include "platform/linux/library/LibraryFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// 256 KiB per read; this also keeps the int cast of count in parseFile in range.
constexpr int readChunkBytes = 256 * 1024;

// Closes the descriptor on every return path out of parseFile.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Expat counts lines from 1 but columns from 0, hence the + 1.
std::string position(XML_Parser parser) {
    return " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

} // namespace

// A parser that could not be created is reported by parseFile, after the file has opened.
ExpatFileReader::ExpatFileReader() : parser_(XML_ParserCreate(nullptr)) {
    if (!parser_) return;
    // The handlers are captureless lambdas, so they reach this object through the user data.
    XML_SetUserData(parser_, this);
    XML_SetEntityDeclHandler(parser_, [](void* data, const XML_Char*, int, const XML_Char*, int,
                                         const XML_Char*, const XML_Char*, const XML_Char*,
                                         const XML_Char*) {
        // Entities are the vehicle of expansion attacks; library files never declare any.
        static_cast<ExpatFileReader*>(data)->fail("entity declarations are not allowed");
    });
    XML_SetSkippedEntityHandler(parser_, [](void* data, const XML_Char* name, int) {
        // Library files use character references only; an unknown entity would drop text.
        static_cast<ExpatFileReader*>(data)->fail(std::string("reference to undefined entity &") +
                                                  name + ";");
    });
}

ExpatFileReader::~ExpatFileReader() {
    if (parser_) XML_ParserFree(parser_);
}

// The first failure wins; a later call cannot overwrite its message. Stopping makes
// XML_ParseBuffer return an error, which parseFile turns into error_.
void ExpatFileReader::fail(const std::string& message) {
    if (failed()) return;
    error_ = message + position(parser_);
    XML_StopParser(parser_, XML_FALSE);
}

std::string ExpatFileReader::parseFile(const std::filesystem::path& path) {
    // errno is read right after the open, before any other call can change it.
    FileDescriptor file(LibraryFile::open(path));
    if (file.get() < 0)
        return errno == EISDIR ? "cannot read: it is a directory"
                               : std::string("cannot read: ") + std::strerror(errno);
    struct stat info {};
    ::fstat(file.get(), &info);
    if (!parser_) return "cannot create an XML parser";
    // The fstat result is unchecked, but info starts zeroed, so only a positive size reaches
    // sized.
    if (info.st_size > 0) sized(static_cast<uint64_t>(info.st_size));

    bool sawBytes = false;
    for (;;) {
        void* buffer = XML_GetBuffer(parser_, readChunkBytes);
        if (!buffer) return "out of memory while reading";
        const ssize_t count = ::read(file.get(), buffer, readChunkBytes);
        if (count < 0) {
            // An interrupted read is retried; the loop asks expat for the buffer again.
            if (errno == EINTR) continue;
            return std::string("cannot read: ") + std::strerror(errno);
        }
        // A read of 0 bytes is end of file; the final call with isFinal set lets expat report
        // unclosed elements.
        const bool last = count == 0;
        // A crash between the player's write and its rename can leave an empty file.
        if (last && !sawBytes) return "the file is empty";
        sawBytes = true;
        if (XML_ParseBuffer(parser_, static_cast<int>(count), last) != XML_STATUS_OK) {
            // A handler's own message is returned in place of expat's generic error for a stopped
            // parse.
            if (failed()) return error_;
            return XML_ErrorString(XML_GetErrorCode(parser_)) + position(parser_);
        }
        if (last) return error_;
    }
}

} // namespace qb

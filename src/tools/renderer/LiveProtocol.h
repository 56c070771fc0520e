#pragma once
// What the stand-in renderer and its live library share: where renderers announce
// themselves, and the line protocol on the renderer's loopback port.
//
// On every connection the renderer speaks first: "VISTREL-RENDERER <pid> <major>.<minor>\n".
// The client then sends one command line:
//   "ATTACH\n"      -> "ATTACHED\n" or "REFUSED\n"; then "STATUS\n" -> "STATUS <bytes>\n<xml>"
//                      or "NOSTATUS\n", repeated, until "DETACH\n" or the end of the connection.
//   "SCENE <id>\n"  -> the scene text follows until the client ends its sending side;
//                      the renderer answers "RECEIVED <bytes>\n" once the scene is stored.

#include <cstdint>
#include <string>
#include <vector>

namespace livelink {

inline constexpr const char* kGreeting = "VISTREL-RENDERER";
// Folder of the announcements; the renderer and the live library read it.
inline constexpr const char* kAnnounceDirVariable = "VISTREL_LIVE_DIR";
// Extra renderer flags, for a renderer that the installation locator starts without arguments.
inline constexpr const char* kRendererOptionsVariable = "VISTREL_RENDERER_OPTIONS";
inline constexpr const char* kAnnouncementSuffix = ".instance";

struct Announcement {
    int versionMajor = 0;
    int versionMinor = 0;
    int64_t processId = 0;
    int liveLinkPort = 0;  // as advertised
    int controlPort = 0;   // where the renderer really listens
};

// The announcement folder, created private to the user when it is the default one.
// Empty when the folder is unusable: a folder that others may write to could hold
// announcements planted by anyone.
std::string announceDir();
bool writeAnnouncement(const std::string& dir, const Announcement& announcement);
// Announcements of running renderers, oldest first.
std::vector<Announcement> readAnnouncements(const std::string& dir);
bool processAlive(int64_t pid);

int64_t currentProcessId();

// Loopback sockets, as int (a Windows socket handle fits in 32 bits). Every wait is bounded.
int connectLoopback(int port, int timeoutMs);
int listenLoopback(int port, int& boundPort);
int acceptClient(int listener);
void closeSocket(int fd);
bool shutdownSending(int fd);
bool setSendTimeout(int fd, int timeoutMs);
// > 0 when there is something to read (or the end of the stream), 0 on timeout.
int waitReadable(int fd, int timeoutMs);
// What recv returns: bytes read, 0 at the end of the stream, < 0 on failure.
long long receiveSome(int fd, void* buffer, size_t size);
// With timeoutMs of 0 or more the whole write must be done in that time, however many
// partial sends it takes; a peer that reads ever so slowly cannot stretch it.
bool sendAll(int fd, const void* data, size_t size, int timeoutMs = -1);
inline bool sendText(int fd, const std::string& text) { return sendAll(fd, text.data(), text.size()); }
// A line without its line end; false on timeout, end of stream or a line over maxLength.
bool readLine(int fd, std::string& line, int timeoutMs, size_t maxLength = 4096);
bool readExact(int fd, std::string& out, size_t size, int timeoutMs);
// The renderer's process id from its greeting, or 0 when the peer is no renderer.
int64_t readGreeting(int fd, int timeoutMs);

}  // namespace livelink

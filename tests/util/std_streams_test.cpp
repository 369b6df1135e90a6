#include "util/std_streams.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#ifdef _WIN32
#include "util/win32/wide.h"
#endif

namespace kestrelink {
namespace {

// The line end a file or a pipe gets on this system.
#ifdef _WIN32
const std::string EOL = "\r\n";
#else
const std::string EOL = "\n";
#endif

// Standard output or error sent into a file of its own while the object lives, the way a
// redirection hands it to the process: the system's handle on Windows, the descriptor here.
class Redirected {
public:
    explicit Redirected(StdStream s) {
        const std::string path = file_.str() + "/out";
#ifdef _WIN32
        id_ = s == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
        saved_ = GetStdHandle(id_);
        h_ = CreateFileW(utf16_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        SetStdHandle(id_, h_);
#else
        fd_ = s == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
        saved_ = ::dup(fd_);
        const int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(f, fd_);
        ::close(f);
#endif
    }
    ~Redirected() {
#ifdef _WIN32
        SetStdHandle(id_, saved_);
        CloseHandle(h_);
#else
        ::dup2(saved_, fd_);
        ::close(saved_);
#endif
    }
    // What reached the file so far.
    std::string text() const {
        return test::read_file(file_.str() + "/out");
    }

private:
    test::TempDir file_;
#ifdef _WIN32
    DWORD id_;
    HANDLE saved_;
    HANDLE h_;
#else
    int fd_;
    int saved_;
#endif
};

TEST(StdStreams, TextReachesAFileAtOnceAsUtf8) {
    for (StdStream s : {StdStream::Out, StdStream::Err}) {
        Redirected to(s);
        write_std(s, "+ Офис  порт 9100  [готов] \n");
        EXPECT_EQ(to.text(), "+ Офис  порт 9100  [готов] " + EOL);
        write_std(s, "первая\nвторая\r\nбез конца");
        EXPECT_EQ(to.text(), "+ Офис  порт 9100  [готов] " + EOL + "первая" + EOL + "вторая\r\nбез конца");
    }
}

// Through std::cout and std::cerr: each line as soon as it ends, without a flush (a process
// may end through _Exit), and the unfinished rest at the flush.
TEST(StdStreams, IostreamsWriteEachLineAsItEnds) {
    route_iostreams_to_std();
    {
        Redirected to(StdStream::Out);
        std::cout << "Опрашиваю 254 адресов…\nОтозва";
        EXPECT_EQ(to.text(), "Опрашиваю 254 адресов…" + EOL);
        std::cout << "лись: 2";
        std::cout.flush();
        EXPECT_EQ(to.text(), "Опрашиваю 254 адресов…" + EOL + "Отозвались: 2");
    }
    {
        Redirected to(StdStream::Err);
        std::cerr << "Ошибка: "
                  << "сбой";
        EXPECT_EQ(to.text(), "Ошибка: сбой");
    }
}

TEST(StdStreams, LinesFromSeveralThreadsStayWhole) {
    route_iostreams_to_std();
    Redirected to(StdStream::Out);
    std::vector<std::thread> threads;
    std::set<std::string> expected;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 200; ++i)
            expected.insert("поток " + std::to_string(t) + " строка " + std::to_string(i));
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                std::cout << "поток " + std::to_string(t) + " строка " + std::to_string(i) + "\n";
        });
    }
    for (auto& th : threads)
        th.join();
    const std::string text = to.text();
    std::set<std::string> lines;
    for (size_t at = 0, end; (end = text.find(EOL, at)) != std::string::npos; at = end + EOL.size())
        lines.insert(text.substr(at, end - at));
    EXPECT_EQ(lines, expected);
}

#ifdef _WIN32
// A console of a Russian Windows (code page 866) shows the characters themselves: UTF-8 bytes
// written into it would each show as a character of that code page.
TEST(StdStreams, AConsoleShowsTheCharacters) {
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    const HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(con, INVALID_HANDLE_VALUE) << GetLastError();
    SetConsoleOutputCP(866);
    SetStdHandle(STD_OUTPUT_HANDLE, con);

    CONSOLE_SCREEN_BUFFER_INFO at{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(con, &at)) << GetLastError();
    const std::wstring line = L"+ Офис  порт 9100  [готов] ";
    write_std(StdStream::Out, "+ Офис  порт 9100  [готов] \n");
    std::wstring shown(line.size(), L'\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(con, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, at.dwCursorPosition.Y}, &read))
        << GetLastError();
    EXPECT_EQ(shown, line);
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(con, &after));
    EXPECT_EQ(after.dwCursorPosition.Y, at.dwCursorPosition.Y + 1);
    EXPECT_EQ(after.dwCursorPosition.X, 0);

    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(con);
}
#endif

}  // namespace
}  // namespace kestrelink

#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace retrace::testing {

std::filesystem::path makeTempDir(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("retrace-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

static void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

std::vector<std::uint8_t> toneModule(std::uint8_t globalVolume)
{
    constexpr std::size_t Instrument = 0x70, Pattern = 0xC0, Sample = 0x110, SampleLength = 64;
    std::vector<std::uint8_t> b(Sample + SampleLength, 0);
    std::memcpy(b.data(), "tone", 4);
    b[0x1C] = 0x1A;
    b[0x1D] = 16; // S3M module
    put16(b, 0x20, 2); // orders
    put16(b, 0x22, 1); // instruments
    put16(b, 0x24, 1); // patterns
    put16(b, 0x28, 0x1320);
    put16(b, 0x2A, 2); // unsigned samples
    std::memcpy(b.data() + 0x2C, "SCRM", 4);
    b[0x30] = globalVolume;
    b[0x31] = 6;        // speed
    b[0x32] = 125;      // tempo
    b[0x33] = 0x80 | 48; // stereo, master volume 48
    for (int c = 0; c < 32; ++c)
        b[0x40 + c] = c == 0 ? 0 : 0xFF;
    b[0x60] = 0;
    b[0x61] = 0xFF;
    put16(b, 0x62, Instrument / 16);
    put16(b, 0x64, Pattern / 16);

    b[Instrument] = 1; // sample
    put16(b, Instrument + 0x0E, Sample / 16);
    put16(b, Instrument + 0x10, SampleLength);
    put16(b, Instrument + 0x18, SampleLength); // loop end
    b[Instrument + 0x1C] = 64;
    b[Instrument + 0x1F] = 1; // looped
    put16(b, Instrument + 0x20, 8363);
    std::memcpy(b.data() + Instrument + 0x4C, "SCRS", 4);

    // Row 0: C-4, instrument 1, volume 64 on channel 0; rows 1..63 empty.
    const std::uint8_t row0[] = {0x20 | 0x40, 0x40, 1, 64, 0};
    std::copy(std::begin(row0), std::end(row0), b.begin() + Pattern + 2);
    put16(b, Pattern, std::uint16_t(2 + sizeof row0 + 63));

    for (std::size_t i = 0; i < SampleLength; ++i)
        b[Sample + i] = i < SampleLength / 2 ? 0xE0 : 0x20;
    return b;
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workDir)
{
    const char* binDir = std::getenv("RETRACE_BIN_DIR");
    const std::string path = std::string(binDir ? binDir : ".") + "/" + program;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramRun run;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        run.out.append(buf, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace retrace::testing

#include "show/data_file.h"

namespace retrace {

void openDataFile(DataFile& file, const std::string& directory)
{
    const std::string path = directory.empty() ? DataFileName : directory + "/" + DataFileName;
    file.handle = std::fopen(path.c_str(), "rb");
}

void readChunk(DataFile& file, std::uint8_t* destination, std::size_t byteCount)
{
    if (file.handle)
        (void)std::fread(destination, 1, byteCount, file.handle);
}

void closeDataFile(DataFile& file)
{
    if (file.handle)
        std::fclose(file.handle);
    file.handle = nullptr;
}

} // namespace retrace

/*
 * Opens engine output files as writers. Close both closes the file and deletes the writer, so a
 * writer may be used only until its Close.
 */
#include "logging/FileSystemWriter.h"

velmor::ISyncStreamWriter* FileSystemWriter::OpenFile(const char* path)
{
    // A null path leaves the stream unopened, so OpenFile returns null.
    auto* writer = new FileWriter(path);
    if (writer->IsOpen())
        return writer;
    // Destroys the writer that failed to open.
    writer->Close();
    return nullptr;
}

FileWriter::FileWriter(const char* path)
{
    if (path)
        m_File.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
}

void FileWriter::Write(const uint8_t* data, uint32_t size)
{
    if (m_File.is_open() && data)
        m_File.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void FileWriter::Close()
{
    if (m_File.is_open())
        m_File.close();
    // Nothing may touch the writer after this line.
    delete this;
}

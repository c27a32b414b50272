#pragma once

#include <velmor/Interfaces.h>

#include <fstream>

// The files the engine writes, by the path exactly as the engine gives it.
class FileSystemWriter final : public velmor::IFileSystemWriter {
public:
    // Truncates or creates the file; null when it cannot be opened. The
    // caller owns the writer until its Close.
    velmor::ISyncStreamWriter* OpenFile(const char* path) override;
};

// One file open for writing in byte mode. Close closes the file and destroys
// the writer.
class FileWriter final : public velmor::ISyncStreamWriter {
public:
    explicit FileWriter(const char* path);

    bool IsOpen() const { return m_File.is_open(); }
    void Write(const uint8_t* data, uint32_t size) override;
    void Close() override;

private:
    std::ofstream m_File;
};

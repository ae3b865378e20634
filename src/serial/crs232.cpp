#include "serial/crs232.h"

// Not built yet.
CRS232::CRS232(CommApi& comm, Clock& clock) : m_comm(comm), m_clock(clock) {}
CRS232::~CRS232() { Close(); }
int CRS232::Open(int, int, char, std::uint8_t, int) { return 0; }
void CRS232::Close() {}
int CRS232::Reconfigure(int, char, char) { return 0; }
int CRS232::WriteByte(int) { return 0; }
int CRS232::WriteBuffer(const std::uint8_t*, int) { return 0; }
int CRS232::WriteString(const char*) { return 0; }
std::uint32_t CRS232::BytesWaiting() { return 0; }
int CRS232::PurgeInput() { return 0; }
int CRS232::Read(std::uint8_t*, std::uint32_t) { return 0; }
void CRS232::DrainUntilQuiet(std::uint32_t) {}
void CRS232::PurgeAndWait(std::uint32_t) {}
int CRS232::EscapeFunction(std::uint32_t) { return 0; }
int CRS232::GetPortNumber() const { return -1; }

// PLACEHOLDER
#include "afs/afs_server.h"
AfsServerState AfsServer;
AfsServerState::~AfsServerState() {}
std::uint8_t afs_status_byte(const int*) { return 0x30; }
void publish_afs_status(const int*, int) {}
void close_afs_publication() {}

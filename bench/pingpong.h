#pragma once
#ifdef __cplusplus
extern "C" {
#endif
/* Sends the OS image over the download interface at `path` (hello, sync, OS begin,
 * requests served in 1008-byte pieces, polls for the written status, complete).
 * `seconds` receives the time from the OS begin to the written status. 0 on success. */
int pingpong_os(const char* path, const unsigned char* image, unsigned length, double* seconds);
#ifdef __cplusplus
}
#endif

/* Entry point of the C-compiled test file; 0 when every call behaved. */
#ifndef KESTD_TEST_C_API_H
#define KESTD_TEST_C_API_H
#ifdef __cplusplus
extern "C" {
#endif
int kestd_c_api_smoke(void);
#ifdef __cplusplus
}
#endif
#endif

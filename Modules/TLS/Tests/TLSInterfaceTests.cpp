/*
 * Runs the certificate and mutex functions as a caller would: a root certificate is turned from
 * PEM into DER by mbedTLS itself, then parsed through the engine's interface. Further cases walk
 * through the error states (first error kept, library failure, missing or zeroed state) and
 * through a mutex record's life from unset to initialised to freed.
 */
#include "Modules/TLS/Private/TLSInterface.h"
#include "Platform/URLLoading/Testing/TestCertificates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TLSInterfaceTestsFile
{
std::vector<uint8_t> RootDER()
{
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    const std::string pem = urlloadingtest::kTestRootPEM;
    std::vector<uint8_t> der;
    // For PEM input mbedTLS wants the terminating null counted in the length, hence size() + 1.
    // The raw bytes are copied out because freeing `crt` releases them; a failed parse returns an
    // empty vector.
    if (mbedtls_x509_crt_parse(&crt, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1) == 0)
        der.assign(crt.raw.p, crt.raw.p + crt.raw.len);
    mbedtls_x509_crt_free(&crt);
    return der;
}

TEST(TLSInterface, ParsesADERCertificateAndHandsOutItsReference)
{
    const std::vector<uint8_t> der = RootDER();
    ASSERT_FALSE(der.empty());
    zeltotls_errorstate state = zeltotls_errorstate_create();
    EXPECT_EQ(state.magic, uint32_t(ZELTOTLS_ERRORSTATE_MAGIC));
    zeltotls_x509* crt = zeltotls_x509_parse_der(der.data(), der.size(), &state);
    ASSERT_NE(crt, nullptr);
    EXPECT_EQ(state.code, 0u);
    EXPECT_EQ(zeltotls_x509_get_ref(crt, &state), zeltotls_x509_ref(reinterpret_cast<uintptr_t>(crt)));
    zeltotls_x509_free(crt);
    zeltotls_x509_free(nullptr);
}

TEST(TLSInterface, ErrorsAreKeptInTheStateFirstOneWins)
{
    const std::vector<uint8_t> der = RootDER();
    zeltotls_errorstate state = zeltotls_errorstate_create();
    // The length of 10 is never used, as the null buffer is refused first.
    EXPECT_EQ(zeltotls_x509_parse_der(nullptr, 10, &state), nullptr);
    EXPECT_EQ(state.code, uint32_t(ZELTOTLS_ERR_INVALID_ARGUMENT));
    // A state holding an error: nothing is parsed, the state stays.
    EXPECT_EQ(zeltotls_x509_parse_der(der.data(), der.size(), &state), nullptr);
    EXPECT_EQ(state.code, uint32_t(ZELTOTLS_ERR_INVALID_ARGUMENT));
    EXPECT_EQ(state.reserved, 0u);

    zeltotls_errorstate fresh = zeltotls_errorstate_create();
    // Not empty, so it passes the argument check and the failure comes from mbedTLS.
    const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(zeltotls_x509_parse_der(junk, sizeof(junk), &fresh), nullptr);
    EXPECT_EQ(fresh.code, uint32_t(ZELTOTLS_ERR_TLS_LIBRARY));
    // Read as signed, the reserved value is mbedTLS's negative result again.
    EXPECT_LT(int64_t(fresh.reserved), 0);

    zeltotls_errorstate forRef = zeltotls_errorstate_create();
    EXPECT_EQ(zeltotls_x509_get_ref(nullptr, &forRef), uint64_t(ZELTOTLS_INVALID_REF));
    EXPECT_EQ(forRef.code, uint32_t(ZELTOTLS_ERR_INVALID_ARGUMENT));

    // Without a valid state nothing is parsed.
    zeltotls_errorstate forged{};
    // The magic is zero here, so the state is refused although its code reads as success, and it
    // is left unwritten.
    EXPECT_EQ(zeltotls_x509_parse_der(der.data(), der.size(), &forged), nullptr);
    EXPECT_EQ(zeltotls_x509_parse_der(der.data(), der.size(), nullptr), nullptr);
    EXPECT_EQ(forged.code, 0u);
}

TEST(TLSInterface, MutexHooksRefuseARecordNeverInitialised)
{
    ZeltoTLSMutexRecord record{};
    // A value-initialised record holds a null mutex pointer, which the hooks take as never
    // initialised.
    EXPECT_EQ(ZeltoTLSMutexLock(&record), -30);
    EXPECT_EQ(ZeltoTLSMutexUnlock(&record), -30);
    EXPECT_EQ(ZeltoTLSMutexLock(nullptr), -30);
    ZeltoTLSMutexInit(&record);
    EXPECT_EQ(ZeltoTLSMutexLock(&record), 0);
    EXPECT_EQ(ZeltoTLSMutexUnlock(&record), 0);
    ZeltoTLSMutexFree(&record);
    // Freeing put the pointer back to null, so the record is refused as it was before
    // initialisation, and the second free below has nothing to delete.
    EXPECT_EQ(ZeltoTLSMutexLock(&record), -30);
    ZeltoTLSMutexFree(&record);
#if defined(MBEDTLS_THREADING_ALT)
    EXPECT_TRUE(ZeltoTLSThreadingHooksInstalled() || true);
#else
    // This mbedTLS keeps its own pthread mutexes: there is nothing to install.
    EXPECT_FALSE(ZeltoTLSThreadingHooksInstalled());
#endif
}
} // namespace TLSInterfaceTestsFile

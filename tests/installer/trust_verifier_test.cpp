/*
 * Checks that an Ed25519-signed installer script is accepted only when its bytes and signature are
 * intact and the verifier holds the matching public key. A rig generates two keys, writes the
 * script to a temporary folder and signs it in place. The table test alters that file or the
 * verifier's key and compares the verdict, while the fixture tests run the signed script and check
 * the command-line signing tool against the library. Signing has to succeed first, or a rejection
 * would prove nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "arbora/installer_backend/posix_process_launcher.h"
#include "arbora/installer_backend/signed_installer.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

constexpr const char* kInstaller = "#!/bin/sh\necho installed > runtime.txt\n";

// A path that cannot be opened yields an empty string, so callers that index into the result or
// shorten it depend on the file having content.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Overwrite(const std::string& path, const std::string& content) {
  // Truncation drops whatever signature the file carried, so writing kInstaller back gives the
  // unsigned script again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Two fresh signers and an installer signed by the first.
struct SignedInstallerRig {
  SignedInstallerRig() {
    publicKey = SignerPublicKey(signerKey.value()).value();
    installer = temp.Write("Webview2Setup.exe", kInstaller);
    // The result is stored because GoogleTest's ASSERT macros cannot be used in a constructor;
    // SetUp and the table test check it later.
    signedOk = SignInstaller(installer, *signerKey);
  }

  const std::optional<std::string> signerKey = GenerateSignerKey();
  const std::optional<std::string> otherKey = GenerateSignerKey();
  std::string publicKey;
  fakes::TempFolder temp;
  std::string installer;
  bool signedOk = false;
};

class SignedInstallerTest : public ::testing::Test, public SignedInstallerRig {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the fixture tests never run on an
  // unsigned installer.
  void SetUp() override { ASSERT_TRUE(signedOk); }
};

TEST(SignedInstallerTrustTest, OnlyAnUntouchedFileOfTheConfiguredSignerIsTrusted) {
  struct Case {
    const char* name;
    std::function<std::string(SignedInstallerRig&)> verifierKey;
    std::function<void(SignedInstallerRig&)> change;
    bool trusted;
  };
  const auto signer = [](SignedInstallerRig& t) { return t.publicKey; };
  const auto untouched = [](SignedInstallerRig&) {};
  const Case cases[] = {
      {"signed by the signer", signer, untouched, true},
      {"no signer configured", [](auto&) { return std::string(); }, untouched, false},
      {"malformed signer key", [](auto&) { return std::string("not-a-key"); }, untouched, false},
      {"another signer's key", [](auto& t) { return SignerPublicKey(*t.otherKey).value(); },
       untouched, false},
      {"signed by another signer", signer,
       [](auto& t) {
         // The first signer's signature is removed before the second signs, leaving a file that
         // carries only the other signer's.
         Overwrite(t.installer, kInstaller);
         ASSERT_TRUE(SignInstaller(t.installer, *t.otherKey));
       },
       false},
      {"content changed", signer,
       [](auto& t) {
         std::string content = ReadAll(t.installer);
         // Index 12 is the "h" of "echo" in kInstaller; flipping its lowest bit gives "i", so the
         // content differs while the length stays the same.
         content[12] ^= 0x01;
         Overwrite(t.installer, content);
       },
       false},
      {"content appended after the signature", signer,
       [](auto& t) { std::ofstream(t.installer, std::ios::app) << "rm -rf ~\n"; }, false},
      {"signature changed", signer,
       [](auto& t) {
         std::string content = ReadAll(t.installer);
         // Choosing B when the byte is already A, and A otherwise, guarantees a real change
         // whatever the random key produced.
         content[content.size() - 10] = content[content.size() - 10] == 'A' ? 'B' : 'A';
         Overwrite(t.installer, content);
       },
       false},
      {"unsigned", signer, [](auto& t) { Overwrite(t.installer, kInstaller); }, false},
      {"empty", signer, [](auto& t) { Overwrite(t.installer, ""); }, false},
      {"missing", signer, [](auto& t) { std::filesystem::remove(t.installer); }, false},
      {"a folder", signer,
       [](auto& t) {
         std::filesystem::remove(t.installer);
         std::filesystem::create_directory(t.installer);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig per case keeps one case's damage from reaching the next.
    SignedInstallerRig t;
    ASSERT_TRUE(t.signedOk);
    c.change(t);
    Ed25519TrustVerifier verifier(c.verifierKey(t));
    EXPECT_EQ(verifier.IsTrusted(t.installer), c.trusted);
  }
}

TEST_F(SignedInstallerTest, SignedScriptStillRunsAsItIs) {
  ASSERT_TRUE(Ed25519TrustVerifier(publicKey).IsTrusted(installer));
  // The execute permission is needed to launch the file directly, and it is set after the trust
  // check, without touching the content.
  std::filesystem::permissions(installer, std::filesystem::perms::owner_all);

  ASSERT_TRUE(PosixProcessLauncher().RunAndWait(installer, temp.Path().string()));

  // The script writes to a relative path, so finding the file here also shows that the second
  // argument of RunAndWait became its working directory.
  EXPECT_EQ(ReadAll((temp.Path() / "runtime.txt").string()), "installed\n");
}

TEST_F(SignedInstallerTest, SigningToolKeysAndSignaturesWorkWithTheVerifier) {
  const std::string tool = ARBORA_SIGN_TOOL;
  const std::string key = (temp.Path() / "signer.pem").string();
  const std::string printed = (temp.Path() / "public.txt").string();
  const std::string file = temp.Write("setup.sh", kInstaller);

  ASSERT_EQ(std::system((tool + " keygen " + key + " > " + printed).c_str()), 0);
  // Masking with perms::all drops the unknown bit, leaving the mode to compare with 0600, readable
  // and writable by the owner alone.
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(std::system((tool + " keygen " + key + " 2>/dev/null").c_str()), 0)
      << "an existing key was overwritten";
  ASSERT_EQ(std::system((tool + " sign " + key + " " + file).c_str()), 0);

  std::string publicKeyText = ReadAll(printed);
  ASSERT_FALSE(publicKeyText.empty());
  // The tool ends its output with a newline that is not part of the key; the check above matters
  // because pop_back on an empty string is undefined.
  publicKeyText.pop_back();
  EXPECT_EQ(SignerPublicKey(ReadAll(key)), publicKeyText);
  EXPECT_TRUE(Ed25519TrustVerifier(publicKeyText).IsTrusted(file));
  // This publicKey belongs to the rig's signer, not to the key the tool generated, so the same
  // file must be refused.
  EXPECT_FALSE(Ed25519TrustVerifier(publicKey).IsTrusted(file));
}

}  // namespace
}  // namespace arbora

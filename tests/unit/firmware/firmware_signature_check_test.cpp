// The firmware check with signatures: which images the dialog accepts, what it tells the user
// when it refuses one, and that the page image holds the bytes that were checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/firmware_trust_setup.h"
#include "support/demo_signature.h"
#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace {

const char kCaption[] = "Tallyvane VT3.6 Vavar Azidor Eviv Update";
// Seven bytes, well short of a 256-byte page, so the page image must show both the image and its
// fill.
const std::vector<std::uint8_t> kImage{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};

// Holds a dialog together with the trust settings it checks against. It is a plain struct, not a
// fixture, so that one test can build a fresh one for each case. The dialog is given the address
// of trust, so a test may change trust at any time before Check, but the struct must not be copied
// or moved.
struct SignatureRig {
  SignatureRig() {
    std::vector<std::string> notes;
    trust.keys = BuiltInFirmwareKeys(notes);
    // Refusals name this folder as the place to install a key; the tests compare the text and put
    // nothing there.
    trust.keysFolder = "/etc/brisk-update/keys";
    // GoogleTest's ASSERT macros return from the function and so can't be used in a constructor;
    // EXPECT can.
    EXPECT_TRUE(notes.empty());
    rig.dlg->TrustFirmwareBy(&trust);
    DialogAccess(*rig.dlg).m_strFirmwareVersion = "2.00 Test";
    DialogAccess(*rig.dlg).m_strFirmwareFile = "fw.bin";
    DialogAccess(*rig.dlg).m_nPageSize = 256;
    rig.programDir.Write("fw.bin", kImage);
  }
  // Signs the image as it is at this moment, together with the version and the file name. Call it
  // after writing the image: a later change to any of the three makes the check refuse.
  void Sign() { SignWithDemoKey(rig.programDir.folder(), "2.00 Test", "fw.bin"); }
  // The reason becomes part of the refusal text, where the case without a signature looks for it.
  void RequireSignature() {
    trust.requireSignature = true;
    trust.requireReason = "firmware from --firmware-folder must be signed";
  }
  // Checks, and returns the text of the refusal ("" when accepted).
  std::string Check() {
    // Boxes pile up over the life of the rig, so a second Check must count from here and not from
    // zero.
    const std::size_t before = rig.window.boxes().size();
    const std::int32_t result = rig.dlg->CheckFirmwareFile();
    if (result == 1) {
      EXPECT_EQ(rig.window.boxes().size(), before);
      // The accepted image is available exactly when the check returned 1; after a refusal the
      // test below expects it to be empty, even if an earlier check had accepted one.
      EXPECT_TRUE(rig.dlg->CheckedFirmware());
      return "";
    }
    EXPECT_FALSE(rig.dlg->CheckedFirmware());
    EXPECT_FALSE(rig.window.IsDlgItemEnabled(ctl::kBeginCancel));
    EXPECT_EQ(rig.window.boxes().size(), before + 1);
    // Avoids calling back() on an empty list, and returns a text that can't be mistaken for the
    // empty one that means acceptance.
    if (rig.window.boxes().size() != before + 1) return "?";
    const RecordedBox& box = rig.window.boxes().back();
    EXPECT_EQ(box.caption, std::string(kCaption));
    EXPECT_EQ(box.style, mb::kIconExclamation);
    return box.text;
  }

  DialogRig rig;
  FirmwareTrust trust;
};

TEST(FirmwareSignatureCheck, ASignedImageIsAcceptedWithItsSignerAndChecksum) {
  SignatureRig s;
  DialogRig& rig = s.rig;
  s.Sign();
  ASSERT_EQ(s.Check(), "");
  // A copy, because the refusal further down takes the dialog's own record away while these values
  // are still compared.
  const VerifiedFirmware firmware = *rig.dlg->CheckedFirmware();
  EXPECT_EQ(firmware.signer, "Quorvane Systems demo key");
  EXPECT_EQ(firmware.keyId, "AB5E1FC91DDA90FF");
  EXPECT_EQ(firmware.publicKey, "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs");
  EXPECT_EQ(firmware.sha256, minisign::HexText(minisign::Sha256(kImage)));
  EXPECT_EQ(firmware.bytes, kImage);
  EXPECT_EQ(FirmwareIdentityText(firmware),
            "SHA-256 " + firmware.sha256 +
                ", signed by Quorvane Systems demo key "
                "RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs");
  // Every window tells it beside the firmware lines, whose texts stay as they are, and in the
  // About dialog; a check that refuses the image (here: it changed after it was signed) takes
  // it away.
  for (int id : {ctl::kFirmwareFileLine, ctl::kFirmwareVersionLine}) {
    EXPECT_EQ(rig.window.Description(id), FirmwareIdentityText(firmware)) << id;
  }
  rig.dlg->OnContactInformation();
  EXPECT_EQ(rig.window.aboutFirmware(), "Firmware fw.bin: " + FirmwareIdentityText(firmware));
  // The signature made earlier stays beside the new two-byte image and no longer matches it.
  rig.programDir.Write("fw.bin", std::vector<std::uint8_t>{0x10, 0x20});
  EXPECT_NE(s.Check(), "");
  rig.dlg->OnContactInformation();
  EXPECT_EQ(rig.window.aboutFirmware(), "");
  for (int id : {ctl::kFirmwareFileLine, ctl::kFirmwareVersionLine}) {
    EXPECT_EQ(rig.window.Description(id), "") << id;
  }
  // The console's form: the same facts in lines of at most 80 columns.
  EXPECT_EQ(FirmwareIdentityLines(firmware),
            (std::vector<std::string>{
                "Firmware image: fw.bin", "  SHA-256    " + firmware.sha256,
                "  signed by  Quorvane Systems demo key",
                "  public key RWT/kNodyR9eq9rlzM1IEkzn/WltBk/fArDpR5AU6uAM0+9eU/kDRhDs"}));
  // Only the signer is cleared while the public key stays, which shows that an empty signer alone
  // makes the image count as unsigned.
  VerifiedFirmware unsigned_ = firmware;
  unsigned_.signer.clear();
  EXPECT_EQ(FirmwareIdentityLines(unsigned_).back(), "  not signed");
  for (const std::string& line : FirmwareIdentityLines(firmware)) EXPECT_LE(line.size(), 80u);
}

// Each case starts from a rig that would be accepted, spoils one thing, and lists fragments that
// the refusal must contain. Fragments rather than whole texts are compared, because the message
// includes the temporary folder's path.
TEST(FirmwareSignatureCheck, EachBadCaseIsRefusedWithWhatIsWrongAndWhatToDo) {
  const std::string untrusted = "is not signed by a key this computer trusts";
  const std::string whatToDo = "Ask Quorvane Systems for signed firmware, or have your "
                               "administrator install its key in /etc/brisk-update/keys.";
  struct Case {
    const char* what;
    // The folder passed in ends with a separator, so file names are simply appended to it.
    std::function<void(SignatureRig&, const std::string& folder)> arrange;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"image changed by one byte",
       [](SignatureRig& s, const std::string&) {
         s.Sign();
         std::vector<std::uint8_t> changed = kImage;
         // Turns 0x40 into 0x41 and keeps the length, so only the content can give the change
         // away.
         changed[3] ^= 1;
         s.rig.programDir.Write("fw.bin", changed);
       },
       {"The signature fw.bin.minisig of the firmware file fw.bin in ",
        "does not match the image", "The firmware is not used"}},
      {"description's version changed",
       [](SignatureRig& s, const std::string&) {
         s.Sign();
         // Image and signature still match each other; only the version the dialog expects differs
         // from the one that was signed.
         DialogAccess(*s.rig.dlg).m_strFirmwareVersion = "2.01 Test";
       },
       {"was made for \"version=2.00 Test file=fw.bin\"", "names \"version=2.01 Test file=fw.bin\""}},
      {"image renamed",
       [](SignatureRig& s, const std::string& folder) {
         s.Sign();
         // Both files move together, so the signature is still found and still fits the bytes.
         // What fails is the file name recorded when it was signed.
         std::filesystem::rename(folder + "fw.bin", folder + "other.bin");
         std::filesystem::rename(folder + "fw.bin.minisig", folder + "other.bin.minisig");
         DialogAccess(*s.rig.dlg).m_strFirmwareFile = "other.bin";
       },
       {"other.bin.minisig", "names \"version=2.00 Test file=other.bin\""}},
      {"signed by a key this computer does not trust",
       [](SignatureRig& s, const std::string&) {
         s.Sign();
         // The signature itself is valid, but no key is left to check it with, so the message can
         // only give the key ID.
         s.trust.keys.clear();
       },
       {untrusted,
        "its signature fw.bin.minisig is by key AB5E1FC91DDA90FF", whatToDo}},
      {"no signature where one is required",
       [](SignatureRig& s, const std::string&) { s.RequireSignature(); },
       {untrusted,
        "there is no signature fw.bin.minisig beside it, and firmware from --firmware-folder",
        whatToDo}},
      {"empty signature", [](SignatureRig& s, const std::string&) { s.rig.programDir.Write("fw.bin.minisig", std::string()); },
       {"fw.bin.minisig", "is empty"}},
      {"huge signature",
       [](SignatureRig& s, const std::string&) { s.rig.programDir.Write("fw.bin.minisig", std::string(1 << 20, 'x')); },
       {"is too large for a signature file"}},
      {"garbled signature",
       [](SignatureRig& s, const std::string&) { s.rig.programDir.Write("fw.bin.minisig", std::string("untrusted comment: x\n%%%\n")); },
       {"is not a minisign signature file"}},
      {"a SHA-256 other than the pinned one",
       [](SignatureRig& s, const std::string&) {
         s.Sign();
         // The digest of a different, one-byte input. A good signature by a trusted key must not
         // outweigh a pinned checksum that differs.
         s.trust.expectedSha256 = minisign::Sha256(std::vector<std::uint8_t>{1});
       },
       {"has SHA-256 " + minisign::HexText(minisign::Sha256(kImage)), "--expect-sha256"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignatureRig s;  // a fresh dialog and folders for each case
    c.arrange(s, s.rig.programDir.folder());
    const std::string text = s.Check();
    // The folder is expected in every refusal, so the user can tell which copy of the file was
    // meant.
    EXPECT_NE(text.find(s.rig.programDir.folder()), std::string::npos) << text;
    for (const std::string& part : c.says) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
    }
  }
}
TEST(FirmwareSignatureCheck, UnsignedFirmwareInTheProgramFolderIsUsedUnlessSignaturesAreRequired) {
  SignatureRig s;
  // No signature was made and none is required, so the image is accepted with an empty signer.
  ASSERT_EQ(s.Check(), "");
  EXPECT_EQ(s.rig.dlg->CheckedFirmware()->signer, "");
  EXPECT_EQ(FirmwareIdentityText(*s.rig.dlg->CheckedFirmware()),
            "SHA-256 " + minisign::HexText(minisign::Sha256(kImage)) + ", not signed");

  // The administrator's require-signature, as the program sets it up.
  KeyFolderContents administrator;
  administrator.requireSignature = true;
  std::vector<std::string> notes;
  // Assigns into the same object, so the dialog's pointer stays good and the next check sees the
  // new rules. That the image is accepted once signed shows that the new trust still includes the
  // demo key.
  s.trust = MakeFirmwareTrust(false, "/etc/brisk-update/keys", administrator, notes);
  EXPECT_NE(s.Check().find("the administrator requires signed firmware"), std::string::npos);
  s.Sign();
  EXPECT_EQ(s.Check(), "");
}

// The page image is made from the bytes the check accepted: an image replaced between the check
// and the page image is not what is sent.
TEST(FirmwareSignatureCheck, ThePageImageHoldsTheCheckedBytesNotASecondRead) {
  SignatureRig s;
  s.Sign();
  ASSERT_EQ(s.Check(), "");
  // 300 bytes would take two pages, so a second read would show in the length, 512 instead of 256,
  // as well as in the content.
  s.rig.programDir.Write("fw.bin", std::vector<std::uint8_t>(300, 0xEE));
  ASSERT_EQ(s.rig.dlg->BuildPageImage("fw.bin"), 1);
  std::vector<std::uint8_t> expected = kImage;
  // The 7 checked bytes followed by 249 bytes of 0xFF.
  expected.resize(256, 0xFF);
  EXPECT_EQ(s.rig.tempDir.Read("Hex.tmp"), expected);

  // Without an accepted check there is nothing to send.
  s.rig.programDir.Write("fw.bin.minisig", std::string("garbled"));
  // A refused check also withdraws the image accepted earlier, so BuildPageImage has nothing to
  // write although fw.bin can still be read. The page image from the first build must be gone too,
  // or old bytes could be sent.
  EXPECT_EQ(s.rig.dlg->CheckFirmwareFile(), 0);
  EXPECT_EQ(s.rig.dlg->BuildPageImage("fw.bin"), 0);
  EXPECT_FALSE(std::filesystem::exists(s.rig.PageImagePath()));
}

}  // namespace

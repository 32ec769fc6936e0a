#!/usr/bin/env python3
"""Signs modern plug-in packages for the Kavorin player.

  kvsign.py keygen KEY.pem          makes a P-256 key pair (private key in KEY.pem, mode 0600)
                                    and prints the public key as the player's trusted key
  kvsign.py pubkey KEY.pem          prints the trusted-key text of an existing key
  kvsign.py sign KEY.pem PACKAGE    writes PACKAGE/package.signature.json over every other file

The trusted-key text is what the build setting KAVORIN_TRUSTED_PACKAGE_KEY takes: Base64URL
without padding of a 72-byte blob ("ECS1", the key length 32 as four bytes, then X and Y). The
signature covers the lines "kavorin.package-signature/1", "ECDSA_P256_SHA256", the key id and
one "path<TAB>size<TAB>sha256" line per file, each ended by a line feed. Needs the openssl
command line (OpenSSL 3). Keep KEY.pem private and out of every repository.
"""
import base64
import hashlib
import json
import os
import stat
import subprocess
import sys

SCHEMA = "kavorin.package-signature/1"
ALGORITHM = "ECDSA_P256_SHA256"
DOCUMENT = "package.signature.json"
MAX_FILE_SIZE = 512 * 1024 * 1024


def fail(text):
    sys.stderr.write(f"kvsign: {text}\n")
    sys.exit(1)


def openssl(*args, data=None):
    run = subprocess.run(["openssl", *args], input=data, capture_output=True)
    if run.returncode != 0:
        fail(f"openssl {args[0]} failed: {run.stderr.decode(errors='replace').strip()}")
    return run.stdout


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def key_blob(key_file):
    der = openssl("pkey", "-in", key_file, "-pubout", "-outform", "DER")
    # A P-256 SubjectPublicKeyInfo ends with the uncompressed point 04 || X || Y.
    point = der[-65:]
    if len(der) != 91 or point[0] != 4:
        fail(f"{key_file} is not a P-256 key")
    return b"ECS1" + (32).to_bytes(4, "little") + point[1:]


def key_id(blob):
    return hashlib.sha256(blob).digest()[:8].hex().upper()


def der_integer(data, at):
    if data[at] != 0x02:
        fail("unexpected signature encoding")
    length = data[at + 1]
    value = int.from_bytes(data[at + 2:at + 2 + length], "big")
    return value, at + 2 + length


def raw_signature(der):
    # ECDSA-Sig-Value ::= SEQUENCE { r INTEGER, s INTEGER }; short lengths for P-256.
    if der[0] != 0x30:
        fail("unexpected signature encoding")
    r, at = der_integer(der, 2)
    s, _ = der_integer(der, at)
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def utf16_order(name):
    return name.encode("utf-16-be")


def package_files(root):
    files = []
    for folder, dirs, names in os.walk(root, followlinks=False):
        for name in dirs + names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                fail(f"links are not allowed in a package: {path}")
        for name in names:
            path = os.path.join(folder, name)
            if folder == root and name.lower() == DOCUMENT:
                continue
            info = os.stat(path)
            if not stat.S_ISREG(info.st_mode):
                fail(f"not a regular file: {path}")
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if any(c in relative for c in "\t\r\n\\"):
                fail(f"file name not allowed in a package: {relative!r}")
            if info.st_size > MAX_FILE_SIZE:
                fail(f"file too large to sign: {relative}")
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            files.append({"path": relative, "size": info.st_size, "sha256": digest})
    files.sort(key=lambda f: utf16_order(f["path"]))
    lowered = [f["path"].lower() for f in files]
    if len(set(lowered)) != len(lowered):
        fail("two files differ only in letter case")
    if not files:
        fail("the package holds no file to sign")
    return files


def sign(key_file, package):
    root = os.path.abspath(package)
    if not os.path.isdir(root):
        fail(f"not a folder: {package}")
    blob = key_blob(key_file)
    kid = key_id(blob)
    files = package_files(root)
    message = f"{SCHEMA}\n{ALGORITHM}\n{kid}\n"
    message += "".join(f"{f['path']}\t{f['size']}\t{f['sha256']}\n" for f in files)
    der = openssl("dgst", "-sha256", "-sign", key_file, "-binary", data=message.encode("utf-8"))
    document = {
        "schema": SCHEMA,
        "algorithm": ALGORITHM,
        "keyId": kid,
        "files": files,
        "signature": b64url(raw_signature(der)),
    }
    with open(os.path.join(root, DOCUMENT), "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False, indent=2)
        f.write("\n")


def keygen(key_file):
    if os.path.exists(key_file):
        fail(f"{key_file} exists already")
    pem = openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")
    descriptor = os.open(key_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "wb") as f:
        f.write(pem)
    print(b64url(key_blob(key_file)))


def main(argv):
    if len(argv) == 3 and argv[1] == "keygen":
        keygen(argv[2])
    elif len(argv) == 3 and argv[1] == "pubkey":
        print(b64url(key_blob(argv[2])))
    elif len(argv) == 4 and argv[1] == "sign":
        sign(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Computes the fixed test vectors of the key formats independently of the
product's code: XChaCha20-Poly1305 from HChaCha20 (written out here) and the
IETF ChaCha20-Poly1305 of the `cryptography` package, Argon2id from the same
package, BLAKE3 from the `b3sum` tool. Run it and compare with the constants in
golden_vectors_test.cpp; the constants must never change."""

import json
import struct
import subprocess
import tempfile

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.argon2 import Argon2id


def rotl(v, n):
    return ((v << n) & 0xFFFFFFFF) | (v >> (32 - n))


def hchacha20(key, nonce16):
    c = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574]
    s = c + list(struct.unpack("<8I", key)) + list(struct.unpack("<4I", nonce16))

    def qr(a, b, cc, d):
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 16)
        s[cc] = (s[cc] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[cc], 12)
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 8)
        s[cc] = (s[cc] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[cc], 7)

    for _ in range(10):
        qr(0, 4, 8, 12); qr(1, 5, 9, 13); qr(2, 6, 10, 14); qr(3, 7, 11, 15)
        qr(0, 5, 10, 15); qr(1, 6, 11, 12); qr(2, 7, 8, 13); qr(3, 4, 9, 14)
    return struct.pack("<8I", *(s[0:4] + s[12:16]))


def seal(key, aad, plaintext, nonce):
    sub = hchacha20(key, nonce[:16])
    ct = ChaCha20Poly1305(sub).encrypt(b"\0\0\0\0" + nonce[16:], plaintext, aad)
    return b"FWE1" + b"\x01" + nonce + ct


def b3(data, *args, stdin=None):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        out = subprocess.run(["b3sum", "--no-names", *args, f.name], input=stdin, capture_output=True, check=True)
    return bytes.fromhex(out.stdout.decode().split()[0])


def derive(context, material):
    return b3(material, "--derive-key", context)


def keyed(key, data):
    return b3(data, "--keyed", stdin=key)  # b3sum reads the key from standard input


ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"


def crockford(data):
    bits = "".join(f"{b:08b}" for b in data)
    bits += "0" * (-len(bits) % 5)
    return "".join(ALPHABET[int(bits[i:i + 5], 2)] for i in range(0, len(bits), 5))


def grouped(symbols):
    return "-".join(symbols[i:i + 4] for i in range(0, len(symbols), 4))


def argon2id(password, salt, m, t, p):
    return Argon2id(salt=salt, length=32, iterations=t, lanes=p, memory_cost=m).derive(password)


master = bytes(range(32))
repo_id = "0123456789abcdef0123456789abcdef"

print("sealed:", seal(bytes(range(0x40, 0x60)), b"aad text", b"BrightKeeper sealed object",
                      bytes(range(0xA0, 0xB8))).hex())
print("object key:", derive("brightkeeper:obj:v1", master).hex())
print("name key:", derive("brightkeeper:name:v1", master).hex())
print("stored name:", keyed(derive("brightkeeper:name:v1", master), b"a" * 64).hex())
setup = b"setup claim 42"
label = b"brightkeeper:setup-recovery:v1\0"
print("setup digest:", keyed(master, label + struct.pack("<Q", len(setup)) + setup).hex())

recovery_secret = bytes(range(0xE0, 0x100))
print("recovery text:", grouped(crockford(recovery_secret)))

passphrase = "Crème brûlée, 12+ chars".encode()  # composed form
pass_salt = bytes(range(0x10, 0x20))
rec_salt = bytes(range(0x20, 0x30))
wrap_p = argon2id(passphrase, pass_salt, 65536, 3, 1)
wrap_r = derive("brightkeeper:recovery:v1", recovery_secret)
slot_aad = b"brightkeeper:keyslot:v1"
kf = {"slots": [
    {"type": "passphrase", "salt": pass_salt.hex(), "m_cost": 65536, "t_cost": 3, "p_cost": 1,
     "wrapped_mk": seal(wrap_p, slot_aad, master, bytes(range(0x50, 0x68))).hex()},
    {"type": "recovery_key", "salt": rec_salt.hex(),
     "wrapped_mk": seal(wrap_r, slot_aad, master, bytes(range(0x70, 0x88))).hex()},
]}
print("key file:", json.dumps(kf, indent=2))
print("key file digest:", b3(json.dumps(kf, separators=(",", ":")).encode()).hex())

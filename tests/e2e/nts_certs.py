"""Certificates for the NTS cases, made on the spot: a test CA and server certificates signed by it, good or wrong in one way each."""

import datetime

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

DAY = datetime.timedelta(days=1)


def _key(kind):
    if kind == "rsa":
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)
    return ec.generate_private_key(ec.SECP384R1() if kind == "p384" else ec.SECP256R1())


def _signed(builder, key):
    """The certificate `builder` makes, signed by `key`.

    Wine's chain engine hands CNG an ECDSA signature as r and s joined at
    their encoded lengths, so a signature whose r or s starts with a zero
    byte (about one in 128) never verifies there and a good chain reads as
    untrusted. ECDSA signs with a fresh nonce each time: sign again until
    both are full length."""
    while True:
        cert = builder.sign(key, hashes.SHA256())
        if not isinstance(key, ec.EllipticCurvePrivateKey):
            return cert
        full = (key.curve.key_size + 7) // 8 * 8 - 8
        r, s = decode_dss_signature(cert.signature)
        if r.bit_length() > full and s.bit_length() > full:
            return cert


def _name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


class Ca:
    """A CA that signs server certificates; its certificate is the root a case trusts."""

    def __init__(self, cn="Zavavizu Test CA", kind="p384"):
        self.key = _key(kind)
        now = datetime.datetime.utcnow()
        self.cert = (x509.CertificateBuilder()
                     .subject_name(_name(cn)).issuer_name(_name(cn))
                     .public_key(self.key.public_key())
                     .serial_number(x509.random_serial_number())
                     .not_valid_before(now - 3650 * DAY).not_valid_after(now + 3650 * DAY)
                     .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                     .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True,
                                                  crl_sign=True, content_commitment=False,
                                                  key_encipherment=False, data_encipherment=False,
                                                  key_agreement=False, encipher_only=False,
                                                  decipher_only=False), critical=True))
        self.cert = _signed(self.cert, self.key)

    def der(self):
        return self.cert.public_bytes(serialization.Encoding.DER)

    def server(self, names, kind="p256", not_before=None, not_after=None, server_auth=True):
        """(certificate chain PEM, private key PEM) for a server of `names`."""
        now = datetime.datetime.utcnow()
        key = _key(kind)
        usage = [ExtendedKeyUsageOID.SERVER_AUTH if server_auth else ExtendedKeyUsageOID.CLIENT_AUTH]
        cert = (x509.CertificateBuilder()
                .subject_name(_name(names[0])).issuer_name(self.cert.subject)
                .public_key(key.public_key())
                .serial_number(x509.random_serial_number())
                .not_valid_before(not_before or now - 30 * DAY)
                .not_valid_after(not_after or now + 60 * DAY)
                .add_extension(x509.SubjectAlternativeName([x509.DNSName(n) for n in names]),
                               critical=False)
                .add_extension(x509.ExtendedKeyUsage(usage), critical=False)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True))
        cert = _signed(cert, self.key)
        chain = cert.public_bytes(serialization.Encoding.PEM) + \
            self.cert.public_bytes(serialization.Encoding.PEM)
        pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
        return chain, pem

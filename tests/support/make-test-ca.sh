#!/bin/sh
# Makes a private CA and the server certificates the TLS tests need, in DIR:
#   ca.pem                          the CA the tests trust
#   good.pem/key       localhost, 127.0.0.1 and ::1, signed by the CA
#   expired.pem/key    the same names, valid only in 2001
#   wrongname.pem/key  other.test only
#   untrusted.pem/key  localhost, signed by a CA nobody trusts
# Made afresh on every run, so no certificate in the tree ever expires.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
q() { "$@" >/dev/null 2>&1; }

ca() {  # name
  q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.pem" \
    -days 2 -subj "/CN=Parvelio test $1" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign
}

leaf() {  # name signer san [startdate enddate]
  q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=$1"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  if [ $# -ge 5 ]; then
    # Past dates need the ca command and its small database.
    rm -rf "db.$1" && mkdir "db.$1" && : > "db.$1/index.txt" && echo 01 > "db.$1/serial"
    cat > "db.$1/ca.cnf" <<CNF
[ca]
default_ca = this
[this]
database = db.$1/index.txt
serial = db.$1/serial
new_certs_dir = db.$1
default_md = sha256
policy = anything
copy_extensions = none
[anything]
commonName = supplied
CNF
    q openssl ca -batch -config "db.$1/ca.cnf" -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" -out "$1.pem" \
      -startdate "$4" -enddate "$5" -extfile "$1.ext" -notext
  else
    q openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" -days 2 \
      -extfile "$1.ext"
  fi
}

names='DNS:localhost,IP:127.0.0.1,IP:::1'
ca ca
ca stranger
leaf good ca "$names"
leaf expired ca "$names" 20010101000000Z 20011231000000Z
leaf wrongname ca 'DNS:other.test'
leaf untrusted stranger "$names"

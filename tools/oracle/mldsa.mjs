// ML-DSA oracle: one JSON request per line on standard input, one answer per line.
//   {"op":"keygen","set":65,"seed":hex}                          -> {"publicKey":hex,"secretKey":hex}
//   {"op":"sign","set":65,"secretKey":hex,"message":hex,"context":hex,"rnd":hex} -> {"signature":hex}
//   {"op":"verify","set":65,"publicKey":hex,"message":hex,"context":hex,"signature":hex} -> {"valid":bool}
// "rnd" of 32 zero bytes is the deterministic variant.
import { ml_dsa44, ml_dsa65, ml_dsa87 } from '@noble/post-quantum/ml-dsa.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

const sets = { 44: ml_dsa44, 65: ml_dsa65, 87: ml_dsa87 };
const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
for (const line of lines) {
  const req = JSON.parse(line);
  const dsa = sets[req.set];
  let out;
  if (req.op === 'keygen') {
    const k = dsa.keygen(hexToBytes(req.seed));
    out = { publicKey: bytesToHex(k.publicKey), secretKey: bytesToHex(k.secretKey) };
  } else if (req.op === 'sign') {
    const sig = dsa.sign(hexToBytes(req.message), hexToBytes(req.secretKey), {
      context: hexToBytes(req.context),
      extraEntropy: hexToBytes(req.rnd),
    });
    out = { signature: bytesToHex(sig) };
  } else if (req.op === 'verify') {
    let valid;
    try {
      valid = dsa.verify(hexToBytes(req.signature), hexToBytes(req.message), hexToBytes(req.publicKey), {
        context: hexToBytes(req.context),
      });
    } catch {
      valid = false;
    }
    out = { valid };
  } else {
    throw new Error(`unknown op ${req.op}`);
  }
  console.log(JSON.stringify(out));
}

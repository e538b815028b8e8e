// SLH-DSA from @noble/post-quantum for live cross-checks. Reads one JSON request
// per line on standard input and prints one JSON answer per line (bytes in hex):
//   {"op":"keygen","set":"sha2_128f","seed":..}                     -> {"publicKey":..,"secretKey":..}
//   {"op":"sign","set":..,"secretKey":..,"message":..,"context":..,"randomness":..?}
//                                       -> {"signature":..}  (deterministic without randomness)
//   {"op":"verify","set":..,"publicKey":..,"message":..,"context":..,"signature":..} -> {"valid":true|false}
import * as slh from '@noble/post-quantum/slh-dsa.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

for (const line of readFileSync(0, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const r = JSON.parse(line);
  const scheme = slh[`slh_dsa_${r.set}`];
  if (!scheme) throw new Error(`unknown set ${r.set}`);
  let answer;
  if (r.op === 'keygen') {
    const { publicKey, secretKey } = scheme.keygen(hexToBytes(r.seed));
    answer = { publicKey: bytesToHex(publicKey), secretKey: bytesToHex(secretKey) };
  } else if (r.op === 'sign') {
    const extraEntropy = r.randomness === undefined ? false : hexToBytes(r.randomness);
    const signature = scheme.sign(hexToBytes(r.message), hexToBytes(r.secretKey),
                                  { context: hexToBytes(r.context), extraEntropy });
    answer = { signature: bytesToHex(signature) };
  } else if (r.op === 'verify') {
    const valid = scheme.verify(hexToBytes(r.signature), hexToBytes(r.message), hexToBytes(r.publicKey),
                                { context: hexToBytes(r.context) });
    answer = { valid };
  } else {
    throw new Error(`unknown op ${r.op}`);
  }
  console.log(JSON.stringify(answer));
}

// Compiles CustodyExchange.sol with the solc pinned in tools/oracle and prints the
// runtime bytecode (the code anvil_setCode places) as 0x-prefixed hex.
// The committed CustodyExchange.bin-runtime is the output of
//   node tools/anvil/compile.mjs > tools/anvil/CustodyExchange.bin-runtime
// and the anvil test compiles again and compares.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../oracle/package.json'));
const solc = require('solc');
const input = {
  language: 'Solidity',
  sources: { 'CustodyExchange.sol': { content: readFileSync(join(here, 'CustodyExchange.sol'), 'utf8') } },
  settings: {
    optimizer: { enabled: true, runs: 200 },
    evmVersion: 'cancun',
    metadata: { bytecodeHash: 'none', appendCBOR: false },
    outputSelection: { '*': { '*': ['evm.deployedBytecode.object'] } },
  },
};
const out = JSON.parse(solc.compile(JSON.stringify(input)));
const errors = (out.errors || []).filter((e) => e.severity === 'error');
if (errors.length) {
  for (const e of errors) console.error(e.formattedMessage);
  process.exit(1);
}
console.log('0x' + out.contracts['CustodyExchange.sol'].CustodyExchange.evm.deployedBytecode.object);

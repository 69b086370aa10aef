// The built application and the output folder of the page benchmarks, unless the caller set them.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
process.env.VESPRA_APP ||= join(root, 'build', 'src', 'vespra');
process.env.VESPRA_OUT = resolve(process.env.VESPRA_OUT || join(root, 'out', 'bench'));

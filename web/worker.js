// web/worker.js: runs the converter away from the page's thread, so that a
// long tape leaves the page free to answer while it converts.
//
// The page sends {name, bytes, from, to, boot, outputName}; the worker answers with
// {kind: 'line', stream: 'out' | 'err', text} for each line the converter
// prints, as it prints it, then {kind: 'done', status, output} (output, the
// file's bytes, only for status 0), or {kind: 'failed', reason} if the
// converter could not be run at all.
//
// Each conversion gets an instance of its own, started from the compiled code
// kept here: a new memory and a new file system, as a process would have. So
// nothing of one run (a grown memory, its files, the C library's streams, a
// run that stopped in a trap) can reach the next.
importScripts('morvane.js'); // createMorvane

let compiled = null;

function converterCode() {
  compiled ??= fetch('morvane.wasm')
    .then((response) => {
      if (!response.ok) throw new Error(`morvane.wasm: ${response.status} ${response.statusText}`);
      return response.arrayBuffer();
    })
    .then((bytes) => WebAssembly.compile(bytes))
    .catch((error) => {
      compiled = null; // try again at the next conversion
      throw error;
    });
  return compiled;
}

async function newConverter(code) {
  let instantiationFailed;
  const failure = new Promise((resolve, reject) => { instantiationFailed = reject; });
  const say = (stream) => (text) => postMessage({ kind: 'line', stream, text });
  return Promise.race([failure, createMorvane({
    print: say('out'),
    printErr: say('err'),
    instantiateWasm(imports, receiveInstance) {
      WebAssembly.instantiate(code, imports)
        .then((instance) => receiveInstance(instance, code), instantiationFailed);
      return {}; // the exports arrive later, through receiveInstance
    },
  })]);
}

// The command line reads "-from", "-to" and "-boot" as options wherever they
// stand; a tape of such a name is given with its folder, so it stays a file
// name.
function fileArgument(name) {
  return ['-from', '-to', '-boot'].includes(name) ? `./${name}` : name;
}

async function convert({ name, bytes, from, to, boot, outputName }) {
  const converter = await newConverter(await converterCode());
  const { FS } = converter;
  FS.mkdir('/tapes');
  FS.chdir('/tapes');
  FS.writeFile(name, new Uint8Array(bytes));
  const options = ['-from', from, '-to', to, ...(boot ? ['-boot'] : [])];
  const status = converter.callMain([...options, fileArgument(name), outputName]);
  if (status !== 0) {
    postMessage({ kind: 'done', status });
    return;
  }
  // readFile copies the file into a buffer of its exact size; that buffer is
  // handed over to the page, not copied again.
  const output = FS.readFile(outputName).buffer;
  postMessage({ kind: 'done', status, output }, [output]);
}

let previous = Promise.resolve();
onmessage = (event) => {
  previous = previous
    .then(() => convert(event.data))
    .catch((error) => postMessage({ kind: 'failed', reason: String(error) }));
};

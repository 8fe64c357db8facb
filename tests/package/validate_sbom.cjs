// Validates the zips' CycloneDX SBOMs with the CycloneDX project's own library: each against the
// JSON schema of CycloneDX 1.5, the version the build writes, strictly (no property the schema
// does not name), and each licence expression as SPDX. Prints a line for each file and exits 1
// if any fails.
//
//   NODE_PATH=<folder with @cyclonedx/cyclonedx-library, ajv, ajv-formats,
//             ajv-formats-draft2019> node validate_sbom.cjs SBOM.json...
'use strict';
const fs = require('fs');
const { Validation } = require('@cyclonedx/cyclonedx-library');
const parseSpdx = require('spdx-expression-parse');

function licenceErrors(bom) {
    const errors = [];
    const all = [bom.metadata?.component, ...(bom.components ?? [])].filter(Boolean);
    for (const component of all) {
        for (const licence of component.licenses ?? []) {
            if (licence.expression === undefined) continue;
            try {
                parseSpdx(licence.expression);
            } catch (error) {
                errors.push(`${component.name}: "${licence.expression}" is no SPDX expression`);
            }
        }
    }
    return errors;
}

async function validate(path) {
    const text = fs.readFileSync(path, 'utf8');
    const bom = JSON.parse(text);
    const schemaErrors = await new Validation.JsonStrictValidator('1.5').validate(text);
    const described = (schemaErrors ?? []).map(e => `${e.instancePath || '/'} ${e.message}`);
    return [...described, ...licenceErrors(bom)];
}

(async () => {
    let failed = 0;
    for (const path of process.argv.slice(2)) {
        let errors;
        try {
            errors = await validate(path);
        } catch (error) {
            errors = [String(error)];
        }
        if (errors.length === 0) {
            console.log(`${path}: valid CycloneDX`);
        } else {
            failed += 1;
            console.log(`${path}: INVALID: ${errors.join('; ')}`);
        }
    }
    process.exit(failed === 0 ? 0 : 1);
})();

#include "HairScripts.h"

// Defines the attribute, then turns every Hair and Fur modifier into a shape node of
// its object's name carrying the strand settings.
const MCHAR* const hairAndFurConvertScript =
    L"vistrel_hair_and_fur_data = attributes vistrel_hair_and_fur_data\n"
    L"(\n"
    L"\tparameters data\n"
    L"\t(\n"
    L"\t\tvistrel_start_radius  type:#float  default:1 \n"
    L"\t  vistrel_end_radius    type:#float  default:1 \n"
    L"\t\tvistrel_delete  type:#boolean  default:True\n"
    L"    vistrel_root_color type:#color\n"
    L"    vistrel_tip_color type:#color\n"
    L"    vistrel_hue type:#float default:10 \n"
    L"    vistrel_value type:#float default:50 \n"
    L"\t)\n"
    L")\n"
    L" \n"
    L" for OBJ in Geometry where OBJ.modifiers[#Hair_and_Fur]!=undefined do \n"
    L" (\n"
    L"  if OBJ != undefined do (\n"
    L"    root = OBJ.modifiers[#Hair_and_Fur].HairRootThickness \n"
    L"    tip = OBJ.modifiers[#Hair_and_Fur].HairTipThickness \t\n"
    L"    name = OBJ.name\n"
    L"    tc = OBJ.modifiers[#Hair_and_Fur].MaterialTipColor \n"
    L"    rc = OBJ.modifiers[#Hair_and_Fur].MaterialRootColor \n"
    L"    hv = OBJ.modifiers[#Hair_and_Fur].MaterialHueVariation  \n"
    L"    vv = OBJ.modifiers[#Hair_and_Fur].MaterialValueVariation  \n"
    L"    obj = OBJ.modifiers[#Hair_and_Fur].ConvertHairsToSplines instance:OBJ\n"
    L"    obj.name = name\n"
    L"    custAttributes.add obj vistrel_hair_and_fur_data\n"
    L"    obj.vistrel_start_radius = root   \n"
    L"\t  obj.vistrel_end_radius = tip\n"
    L"    obj.vistrel_root_color = rc\n"
    L"    obj.vistrel_tip_color =  tc\n"
    L"    obj.vistrel_hue =  hv\n"
    L"    obj.vistrel_value =  vv\n"
    L"   )\n"
    L" )\n"
    ;

// Deletes the shapes the conversion script made.
const MCHAR* const hairAndFurDeleteScript =
    L"for OBJ in Shapes where isProperty OBJ.baseObject #vistrel_delete == true do ( if OBJ != undefined do delete OBJ )";
